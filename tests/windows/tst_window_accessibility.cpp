// What a screen reader finds in the window of the system's own controls,
// through the system's accessibility interfaces (oleacc): each control's name.
// Wine answers every control with a generic client object, whose name is
// the window text without "&" and whose role is always the client's, so only
// names are checked here.

#include "WindowFixture.h"

#include <oleacc.h>

#include "check/Check.h"
#include "platform/Utf8Text.h"

using namespace winwindow;

namespace {

// IID_IAccessible, spelled out: mingw-w64's symbol for it links to other bytes.
constexpr IID AccessibleInterface = {0x618736e0, 0x3c3d, 0x11cf, {0x81, 0x0c, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71}};

std::u16string AccessibleName(HWND control)
{
    IAccessible* accessible = nullptr;
    if (FAILED(AccessibleObjectFromWindow(control, static_cast<DWORD>(OBJID_CLIENT), AccessibleInterface,
                                          reinterpret_cast<void**>(&accessible))))
        FAIL("no accessible object");
    VARIANT self;
    VariantInit(&self);
    self.vt = VT_I4;
    self.lVal = CHILDID_SELF;
    BSTR name = nullptr;
    const HRESULT asked = accessible->get_accName(self, &name);
    accessible->Release();
    std::u16string text = SUCCEEDED(asked) && name != nullptr ? reinterpret_cast<const char16_t*>(name) : u"";
    SysFreeString(name);
    return text;
}

}  // namespace

TEST_CASE(controlsCarryTheirNames)
{
    WindowFixture f;
    f.show();
    const struct {
        HWND control;
        std::u16string name;
    } rows[] = {
        {f.control("BitBtn4"), u"Tazele"},
        {f.control("BitBtn1"), u"Seçilen Programı Kapat"},
        {f.control("BitBtn2"), u"Tüm Programları Kapat"},
        {f.control("BitBtn3"), u"Kapat"},
        // The list is named by the heading line above it.
        {f.control("ListView1"),
         u"Programın düzgün çalışması için gerekli TCP ve UDP portları aşağıdaki uygulamalar tarafından "
         u"kullanılmaktadır."},
        {f.control("StatusBar1"), u"Version: 1.0"},
        {f.radioButton(0), u"Corvalis"},
        {f.radioButton(6), u"Telmora"},
        {f.form().RadioGroup().GroupBox(), u" Uygulama "},
        {f.control("Label1"), u"Program tarafından kullanılacak portlar"},
    };
    for (const auto& row : rows) {
        check::Row named(platform::Utf16ToUtf8(row.name));
        CHECK_EQ(AccessibleName(row.control), row.name);
    }
}
