// The window of the system's own controls at the screen's density (QXPORT_DPI,
// which the Wine prefix was given): the controls' places against the form's
// control tree, the anchors when the window grows, the font, the glyphs, the
// list's columns, the status bar, the centring, a change of density, and
// text that its control shows whole.

#include <cstdlib>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "WindowFixture.h"
#include "check/Check.h"
#include "toolkit/win32/Anchoring.h"

using namespace winwindow;

namespace {

int ExpectedDpi()
{
    // std::atoi turns text that is not a number into 0, which the test then compares as the
    // density.
    const char* dpi = std::getenv("QXPORT_DPI");
    if (dpi == nullptr)
        FAIL("QXPORT_DPI names no screen density");
    return std::atoi(dpi);
}

form::Rect PlaceInParent(HWND control)
{
    RECT place;
    GetWindowRect(control, &place);
    // GetWindowRect gives screen coordinates; the RECT's two corners are mapped as two POINTs into
    // the parent's client coordinates.
    MapWindowPoints(HWND_DESKTOP, GetParent(control), reinterpret_cast<POINT*>(&place), 2);
    return {place.left, place.top, place.right - place.left, place.bottom - place.top};
}

form::Size ClientSize(HWND window)
{
    RECT client;
    GetClientRect(window, &client);
    // A client rectangle always starts at 0,0, so its right and bottom are its width and height.
    return {client.right, client.bottom};
}

std::string Describe(const form::Rect& r)
{
    // For example {8, 27, 100, 110} is written as "8,27 100x110".
    return std::to_string(r.left) + "," + std::to_string(r.top) + " " + std::to_string(r.width) + "x"
         + std::to_string(r.height);
}

// Exactly the scaled place at a whole multiple of 96 dots per inch; at
// another density a stretched length is what is left between distances that
// were each rounded when scaled, through up to three stretching parents.
bool Near(const form::Rect& a, const form::Rect& b, int dpi)
{
    // At 96 or 192 dpi the slack is 0; at 120 dpi, 120 % 96 = 24, so each edge and length may be
    // off by up to 3.
    const int slack = dpi % 96 == 0 ? 0 : 3;
    return std::abs(a.left - b.left) <= slack && std::abs(a.top - b.top) <= slack
        && std::abs(a.width - b.width) <= slack && std::abs(a.height - b.height) <= slack;
}

// A 32-bit picture that a test draws into or copies a window's pixels into.
class Picture {
public:
    // A memory DC compatible with the screen; the DIB section is selected into it, and the DC's
    // previous bitmap is kept for the destructor.
    Picture(int width, int height) : width_(width), height_(height), dc_(CreateCompatibleDC(nullptr))
    {
        BITMAPINFO info{};
        info.bmiHeader.biSize = sizeof info.bmiHeader;
        info.bmiHeader.biWidth = width;
        info.bmiHeader.biHeight = -height;  // top row first
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 32;
        bitmap_ = CreateDIBSection(dc_, &info, DIB_RGB_COLORS, reinterpret_cast<void**>(&pixels_), nullptr, 0);
        previous_ = SelectObject(dc_, bitmap_);
    }
    ~Picture()
    {
        // The previous bitmap goes back in first, because a bitmap still selected into a DC cannot
        // be deleted.
        SelectObject(dc_, previous_);
        DeleteObject(bitmap_);
        DeleteDC(dc_);
    }
    // Not copyable: two copies would delete the same GDI handles.
    Picture(const Picture&) = delete;
    Picture& operator=(const Picture&) = delete;

    HDC dc() const { return dc_; }
    std::uint32_t at(int x, int y) const
    {
        // Finishes pending GDI drawing into the section before its memory is read.
        GdiFlush();
        // Rows run top down, so row y starts at y * width; the mask drops the top byte and keeps
        // only the colour.
        return pixels_[y * width_ + x] & 0xFFFFFF;
    }
    // The pixels that differ from the background colour.
    int inkAgainst(std::uint32_t background) const
    {
        int ink = 0;
        for (int y = 0; y < height_; ++y)
            for (int x = 0; x < width_; ++x)
                ink += at(x, y) != background;
        return ink;
    }

private:
    int width_, height_;
    HDC dc_;
    HBITMAP bitmap_ = nullptr;
    HGDIOBJ previous_ = nullptr;
    std::uint32_t* pixels_ = nullptr;
};

// A text as a control shows it: in the control's font, in a part of the
// control that shows nothing else, on one colour, which its top left pixel has.
struct ShownText {
    HWND control;
    RECT part;
    std::u16string text;
};

// The pixels of a text that differ from its background: as the control
// shows it, and as the system draws it in the control's font, in black, on
// the same background and with nothing cut.
struct Ink {
    int shown, whole;
};

Ink InkOf(const ShownText& text)
{
    const int width = text.part.right - text.part.left;
    const int height = text.part.bottom - text.part.top;
    Picture shown(width, height);
    const HDC dc = GetDC(text.control);
    BitBlt(shown.dc(), 0, 0, width, height, dc, text.part.left, text.part.top, SRCCOPY);
    ReleaseDC(text.control, dc);
    // Per the ShownText rule, the part's top left pixel is taken as its single background colour.
    const std::uint32_t background = shown.at(0, 0);

    // Room on every side for whatever the glyphs reach.
    Picture whole(2 * width + 64, 2 * height + 64);
    // For example, a 100x20 part gives a 264x104 picture, with the text drawn at 32,32 so that
    // glyphs reaching up to 32 pixels left or above the start are still counted.
    RECT all{0, 0, 2 * width + 64, 2 * height + 64};
    const HBRUSH brush = CreateSolidBrush(background);
    FillRect(whole.dc(), &all, brush);
    DeleteObject(brush);
    const HGDIOBJ previous =
        SelectObject(whole.dc(), reinterpret_cast<HFONT>(SendMessageW(text.control, WM_GETFONT, 0, 0)));
    // Transparent mode, so only glyph pixels differ from the fill.
    SetBkMode(whole.dc(), TRANSPARENT);
    SetTextColor(whole.dc(), RGB(0, 0, 0));
    RECT at{32, 32, all.right, all.bottom};
    // DT_NOCLIP lets overhanging glyph parts be drawn, and DT_NOPREFIX keeps "&" from being taken
    // as an access key mark.
    DrawTextW(whole.dc(), reinterpret_cast<const wchar_t*>(text.text.c_str()), -1, &at,
              DT_LEFT | DT_TOP | DT_SINGLELINE | DT_NOCLIP | DT_NOPREFIX);
    SelectObject(whole.dc(), previous);
    // Equal counts mean the control showed every pixel of the text; the colours need not match,
    // since only differences from the background are counted.
    return {shown.inkAgainst(background), whole.inkAgainst(background)};
}

struct Shown : WindowFixture {
    Shown() { show(); }
    int dpi() { return form().Dpi(); }
    // The control's place as designed, before any scaling.
    form::Rect design(const char* name) { return form::ControlNamed(form::PortKontrolForm(), name).place; }
    form::Rect scaled(const form::Rect& r)
    {
        return {form::Scaled(r.left, dpi()), form::Scaled(r.top, dpi()), form::Scaled(r.width, dpi()),
                form::Scaled(r.height, dpi())};
    }
};

}  // namespace

TEST_CASE(theWindowTakesTheScreensDensity)
{
    Shown f;
    CHECK_EQ(f.dpi(), ExpectedDpi());
    const form::Size client = ClientSize(f.form().Handle());
    // The client area is the design size 784x541, scaled to the density.
    CHECK_EQ(client.width, form::Scaled(784, f.dpi()));
    CHECK_EQ(client.height, form::Scaled(541, f.dpi()));
    CHECK_EQ(TextOf(f.form().Handle()), std::u16string(u"Zendra Port Kontrol"));
}

TEST_CASE(controlsHaveTheirDesignPlacesScaled)
{
    Shown f;
    for (const form::Control& control : form::PortKontrolForm().controls) {
        // Labels size themselves to their text (tested below), and the form's own size is checked
        // in the test above.
        if (control.kind == form::Kind::Form || control.kind == form::Kind::Label)
            continue;
        check::Row named(std::string(control.name));
        const form::Rect actual = PlaceInParent(f.control(std::string(control.name).c_str()));
        const form::Rect expected = f.scaled(control.place);
        if (!Near(actual, expected, f.dpi()))
            FAIL(Describe(actual) + " is not " + Describe(expected));
        // Parents are compared by their window text, between the control's actual parent and the
        // one the description names.
        CHECK_EQ(TextOf(GetParent(f.control(std::string(control.name).c_str()))),
                 TextOf(f.control(std::string(control.parent).c_str())));
    }
}

TEST_CASE(theLabelSizesItselfToItsTextAtItsPlace)
{
    Shown f;
    const form::Rect label = PlaceInParent(f.control("Label1"));
    // Only the label's position is scaled from the design; its size comes from its text.
    CHECK_EQ(label.left, form::Scaled(6, f.dpi()));
    CHECK_EQ(label.top, form::Scaled(8, f.dpi()));
    const HWND control = f.control("Label1");
    const HDC dc = GetDC(control);
    const HGDIOBJ previous = SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(control, WM_GETFONT, 0, 0)));
    const std::u16string text = TextOf(control);
    SIZE extent{};
    GetTextExtentPoint32W(dc, reinterpret_cast<const wchar_t*>(text.c_str()), static_cast<int>(text.size()), &extent);
    TEXTMETRICW metrics{};
    GetTextMetricsW(dc, &metrics);
    SelectObject(dc, previous);
    ReleaseDC(control, dc);
    CHECK_EQ(label.width, static_cast<int>(extent.cx + metrics.tmAveCharWidth));  // room for what overhangs
    CHECK_EQ(label.height, static_cast<int>(extent.cy));
}

// Text that a control sizes to it shows every pixel that the system draws
// for it, also where the glyphs reach past the measured width (Wine's
// Tahoma at 14 pixels, 120 dpi, does).
TEST_CASE(textSizedToItsControlIsShownWhole)
{
    Shown f;
    const HWND label = f.control("Label1");
    RECT labelPart;
    GetClientRect(label, &labelPart);
    std::vector<std::pair<std::string, ShownText>> texts = {{"Label1", {label, labelPart, TextOf(label)}}};
    const HWND header = ListView_GetHeader(f.control("ListView1"));
    const auto columns = form::PortKontrolForm().listColumns;
    for (std::size_t i = 0; i < columns.size(); ++i) {
        RECT item;
        CHECK(SendMessageW(header, HDM_GETITEMRECT, i, reinterpret_cast<LPARAM>(&item)));
        // The divider's width, 2 * SM_CXEDGE, is taken off the column's right side.
        item.right -= 2 * GetSystemMetrics(SM_CXEDGE);  // the divider
        RECT shown;
        GetClientRect(header, &shown);
        IntersectRect(&item, &item, &shown);  // the last column reaches past the list's end
        texts.push_back({"heading " + std::to_string(i), {header, item, std::u16string(columns[i].caption)}});
    }
    for (const auto& [name, text] : texts) {
        check::Row row(name);
        const Ink ink = InkOf(text);
        // Each text must show exactly as many ink pixels as the system draws with nothing cut.
        CHECK_EQ(ink.shown, ink.whole);
    }
}

TEST_CASE(growingTheWindowStretchesAndMovesByTheAnchors)
{
    const struct {
        const char* name;
        int wider, taller;
        std::map<std::string, form::Rect> change;  // left, top, width, height added
    } rows[] = {
        {"100 wider",
         100,
         0,
         {{"Memo1", {0, 0, 100, 0}}, {"RadioGroup1", {100, 0, 0, 0}}, {"ListView1", {0, 0, 100, 0}},
          {"Panel4", {100, 0, 0, 0}}, {"BitBtn3", {0, 0, 0, 0}}, {"BitBtn4", {0, 0, 0, 0}},
          {"StatusBar1", {0, 0, 100, 0}}, {"Panel5", {0, 0, 100, 0}}}},
        {"100 taller",
         0,
         100,
         {{"Memo1", {0, 0, 0, 0}}, {"RadioGroup1", {0, 0, 0, 0}}, {"ListView1", {0, 0, 0, 100}},
          {"Panel4", {0, 0, 0, 100}}, {"BitBtn3", {0, 100, 0, 0}}, {"BitBtn4", {0, 0, 0, 0}},
          {"BitBtn1", {0, 0, 0, 0}}, {"BitBtn2", {0, 0, 0, 0}}, {"StatusBar1", {0, 100, 0, 0}}}},
    };
    // A fresh window for each row, so that the first row's growth does not carry into the second.
    for (const auto& row : rows) {
        check::Row named(row.name);
        Shown f;
        std::map<std::string, form::Rect> before;
        // Places are recorded only for the controls that the row checks.
        for (const auto& [name, change] : row.change)
            before[name] = PlaceInParent(f.control(name.c_str()));
        RECT frame;
        GetWindowRect(f.form().Handle(), &frame);
        // The frame keeps its position and grows by the row's amounts, so the client area grows by
        // the same amounts.
        SetWindowPos(f.form().Handle(), nullptr, 0, 0, frame.right - frame.left + row.wider,
                     frame.bottom - frame.top + row.taller, SWP_NOMOVE | SWP_NOZORDER);
        for (const auto& [name, change] : row.change) {
            check::Row control(name);
            const form::Rect& b = before[name];
            const form::Rect expected{b.left + change.left, b.top + change.top, b.width + change.width,
                                      b.height + change.height};
            const form::Rect actual = PlaceInParent(f.control(name.c_str()));
            // An exact comparison: the change from the previous place leaves no rounding to allow
            // for.
            if (!(actual == expected))
                FAIL(Describe(actual) + " is not " + Describe(expected));
        }
    }
}

TEST_CASE(everyControlButTheStatusBarHasTahoma8)
{
    Shown f;
    // The status bar is left out; the last check expects its font to differ from the buttons'.
    for (const char* name : {"Label1", "Memo1", "ListView1", "BitBtn1", "BitBtn4", "Panel5"}) {
        check::Row named(name);
        LOGFONTW font{};
        CHECK(GetObjectW(reinterpret_cast<HFONT>(SendMessageW(f.control(name), WM_GETFONT, 0, 0)), sizeof(font),
                         &font)
              > 0);
        CHECK_EQ(std::u16string(reinterpret_cast<const char16_t*>(font.lfFaceName)), std::u16string(u"Tahoma"));
        // A negative lfHeight sets the character height without internal leading: the scaled 11
        // pixels.
        CHECK_EQ(font.lfHeight, -form::Scaled(11, f.dpi()));
    }
    const HFONT formFont = reinterpret_cast<HFONT>(SendMessageW(f.control("BitBtn1"), WM_GETFONT, 0, 0));
    CHECK(reinterpret_cast<HFONT>(SendMessageW(f.control("StatusBar1"), WM_GETFONT, 0, 0)) != formFont);
}

TEST_CASE(buttonsShowTheirGlyphsAtTheDensity)
{
    Shown f;
    for (const form::Glyph& glyph : form::PortKontrolForm().glyphs) {
        check::Row named(std::string(glyph.button));
        const HWND button = f.control(std::string(glyph.button).c_str());
        // The image is the icon, whatever type is asked for.
        const auto icon = reinterpret_cast<HICON>(SendMessageW(button, BM_GETIMAGE, IMAGE_ICON, 0));
        ICONINFO parts{};
        CHECK(icon != nullptr && GetIconInfo(icon, &parts));
        BITMAP colour{};
        // GetIconInfo creates copies of the icon's colour and mask bitmaps, and the caller must
        // delete them, as the next two lines do.
        GetObjectW(parts.hbmColor, sizeof(colour), &colour);
        DeleteObject(parts.hbmColor);
        DeleteObject(parts.hbmMask);
        // Only the colour bitmap's width is compared with the scaled glyph size.
        CHECK_EQ(colour.bmWidth, form::Scaled(glyph.size, f.dpi()));
        CHECK_EQ(colour.bmBitsPixel, 32);  // with its transparency
    }
}

TEST_CASE(theListIsAReportOfFiveColumnsSelectingOneWholeRow)
{
    Shown f;
    const HWND list = f.control("ListView1");
    const LONG_PTR style = GetWindowLongPtrW(list, GWL_STYLE);
    // LVS_TYPEMASK isolates the view bits, so the view must be exactly report.
    CHECK_EQ(style & LVS_TYPEMASK, LVS_REPORT);
    CHECK(style & LVS_SINGLESEL);
    CHECK(style & LVS_SHOWSELALWAYS);  // the selection stays while a button has the focus
    CHECK(style & LVS_NOSORTHEADER);   // a header click does nothing
    CHECK(SendMessageW(list, LVM_GETEXTENDEDLISTVIEWSTYLE, 0, 0) & LVS_EX_FULLROWSELECT);
    const auto columns = form::PortKontrolForm().listColumns;
    for (std::size_t i = 0; i < columns.size(); ++i) {
        check::Row named("column " + std::to_string(i));
        CHECK_EQ(SendMessageW(list, LVM_GETCOLUMNWIDTH, i, 0), form::Scaled(columns[i].width, f.dpi()));
        wchar_t caption[64] = {};
        LVCOLUMNW column{};
        column.mask = LVCF_TEXT;
        column.pszText = caption;
        column.cchTextMax = 64;
        // The caption is copied into the 64-character buffer given through pszText.
        CHECK(SendMessageW(list, LVM_GETCOLUMNW, i, reinterpret_cast<LPARAM>(&column)));
        CHECK_EQ(std::u16string(reinterpret_cast<const char16_t*>(caption)), std::u16string(columns[i].caption));
    }
}

TEST_CASE(theStatusBarHasOnePartToItsRightEndAndAGrip)
{
    Shown f;
    const HWND bar = f.control("StatusBar1");
    int right = 0;
    // With one part, the right edge of -1 means the part reaches the bar's right end.
    CHECK_EQ(SendMessageW(bar, SB_GETPARTS, 1, reinterpret_cast<LPARAM>(&right)), 1);
    CHECK_EQ(right, -1);
    CHECK(GetWindowLongPtrW(bar, GWL_STYLE) & SBARS_SIZEGRIP);
    wchar_t text[64] = {};
    SendMessageW(bar, SB_GETTEXTW, 0, reinterpret_cast<LPARAM>(text));
    CHECK_EQ(std::u16string(reinterpret_cast<const char16_t*>(text)), std::u16string(u"Version: 1.0"));
}

TEST_CASE(theWindowIsCentredOnItsScreensWorkArea)
{
    Shown f;
    RECT frame;
    GetWindowRect(f.form().Handle(), &frame);
    MONITORINFO monitor{};
    monitor.cbSize = sizeof(monitor);
    GetMonitorInfoW(MonitorFromWindow(f.form().Handle(), MONITOR_DEFAULTTONEAREST), &monitor);
    const RECT& area = monitor.rcWork;
    // Sums are compared, so no halving is needed: a difference of 2 is a centre 1 pixel off.
    CHECK(std::abs((frame.left + frame.right) - (area.left + area.right)) <= 2);
    CHECK(std::abs((frame.top + frame.bottom) - (area.top + area.bottom)) <= 2);
}

TEST_CASE(aChangeOfDensityRescalesTheWindow)
{
    Shown f;
    // Switches to the other density: 96 becomes 144, and any other density becomes 96.
    const int next = f.dpi() == 96 ? 144 : 96;
    RECT suggested{0, 0, form::Scaled(900, next), form::Scaled(600, next)};
    // Sent directly: the WPARAM carries the new x and y densities, and the LPARAM points to the
    // suggested window rectangle.
    SendMessageW(f.form().Handle(), 0x02E0 /* WM_DPICHANGED */, MAKEWPARAM(next, next),
                 reinterpret_cast<LPARAM>(&suggested));
    CHECK_EQ(f.dpi(), next);
    const form::Rect memo = PlaceInParent(f.control("Memo1"));
    CHECK_EQ(memo.left, form::Scaled(8, next));
    CHECK_EQ(memo.top, form::Scaled(27, next));
    CHECK_EQ(memo.height, form::Scaled(110, next));
    const form::Rect radio = PlaceInParent(f.control("RadioGroup1"));
    CHECK_EQ(radio.width, form::Scaled(147, next));
    LOGFONTW font{};
    GetObjectW(reinterpret_cast<HFONT>(SendMessageW(f.control("BitBtn1"), WM_GETFONT, 0, 0)), sizeof(font), &font);
    CHECK_EQ(font.lfHeight, -form::Scaled(11, next));
    // Column 4's design width of 500 must be rescaled too, not only the controls' places.
    CHECK_EQ(SendMessageW(f.control("ListView1"), LVM_GETCOLUMNWIDTH, 4, 0), form::Scaled(500, next));
}
