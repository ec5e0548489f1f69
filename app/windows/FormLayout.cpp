/*
 * Describes the window for the system's own controls as static tables: controls with their
 * parents, bounds, anchors and captions, the choice's items, the list's columns, the buttons'
 * glyph resources and the tab order. PortKontrolForm bundles these with a least client size and
 * one button's name. All of them live for the whole program, so the description can refer to them.
 */
#include "FormLayout.h"

#include <array>
#include <vector>

#include "FormResources.h"
#include "sys/Applications.h"

namespace form {

namespace {

// Anchored to all four edges, a control stretches with its parent in both directions.
constexpr unsigned akAll = akLeft | akTop | akRight | akBottom;

// Panels that fill an edge of their parent are anchored to the edges they fill.
const std::array<Control, 15> controls = {{
    {"frmPortKontrol", Kind::Form, "", {0, 0, 784, 541}, akLeft | akTop, u"Zendra Port Kontrol"},
    {"StatusBar1", Kind::StatusBar, "frmPortKontrol", {0, 524, 784, 17}, akLeft | akRight | akBottom, u"Version: 1.0"},
    {"Panel1", Kind::Panel, "frmPortKontrol", {0, 0, 784, 145}, akLeft | akTop | akRight, u""},
    {"Label1", Kind::Label, "Panel1", {6, 8, 184, 13}, akLeft | akTop, u"Program tarafından kullanılacak portlar"},
    {"Memo1", Kind::Memo, "Panel1", {8, 27, 615, 110}, akAll, u""},
    {"RadioGroup1", Kind::RadioGroup, "Panel1", {629, 8, 147, 131}, akTop | akRight, u" Uygulama "},
    {"Panel2", Kind::Panel, "frmPortKontrol", {0, 145, 784, 379}, akAll, u"", Bevel::None, Bevel::Lowered, 2},
    {"Panel3", Kind::Panel, "Panel2", {3, 3, 620, 373}, akAll, u"", Bevel::Raised, Bevel::Lowered, 1},
    {"ListView1", Kind::ListView, "Panel3", {3, 25, 614, 345}, akAll, u""},
    {"Panel5", Kind::Panel, "Panel3", {3, 3, 614, 22}, akLeft | akTop | akRight,
     u"Programın düzgün çalışması için gerekli TCP ve UDP portları aşağıdaki uygulamalar tarafından "
     u"kullanılmaktadır.",
     Bevel::Raised},
    {"Panel4", Kind::Panel, "Panel2", {623, 3, 158, 373}, akTop | akRight | akBottom, u"", Bevel::Raised},
    {"BitBtn4", Kind::Button, "Panel4", {6, 8, 147, 42}, akLeft | akTop, u"T&azele"},
    {"BitBtn1", Kind::Button, "Panel4", {6, 56, 147, 33}, akLeft | akTop, u"&Seçilen Programı Kapat"},
    {"BitBtn2", Kind::Button, "Panel4", {6, 95, 147, 33}, akLeft | akTop, u"&Tüm Programları Kapat"},
    {"BitBtn3", Kind::Button, "Panel4", {8, 330, 145, 33}, akRight | akBottom, u"&Kapat"},
}};

// The choice offers the application table's names, in its order.
const std::vector<std::u16string_view> radioItems = [] {
    // Views into the table's Name fields, in table order, so item i names the application whose
    // profile PortProfileAt(i) returns.
    std::vector<std::u16string_view> names;
    for (const KnownApplication& application : KnownApplications())
        names.push_back(application.Name);
    return names;
}();

// One column for each of the five texts that AddOwnerRow adds per row, in the same order.
constexpr std::array<Column, 5> columns = {{
    {u"Port", 50}, {u"Tür", 40}, {u"Process ID", 70}, {u"Program Adı", 120}, {u"Program Klasörü", 500},
}};

// The last field is the glyph's design size: 32 for Refresh and 16 for the others, the sizes
// draw_images draws them at.
constexpr std::array<Glyph, 4> glyphs = {{
    {"BitBtn4", QXPORT_GLYPH_REFRESH, 32},
    {"BitBtn1", QXPORT_GLYPH_CLOSE_PROGRAM, 16},
    {"BitBtn2", QXPORT_GLYPH_CLOSE_PROGRAM, 16},
    {"BitBtn3", QXPORT_GLYPH_CANCEL, 16},
}};

// Each name must match a name in the controls table.
constexpr std::array<std::string_view, 6> tabOrder = {"RadioGroup1", "ListView1", "BitBtn4",
                                                     "BitBtn1",     "BitBtn2",   "BitBtn3"};

}  // namespace

// Built on the first call. 450 by 350 is the least client size.
const Description& PortKontrolForm()
{
    // The least client size is Linux's too: no control overlaps another above it.
    static const Description description{controls, radioItems, columns, glyphs, tabOrder, {0, 0, 450, 350}, "BitBtn3"};
    return description;
}

}  // namespace form
