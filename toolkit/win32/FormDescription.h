#pragma once
// A form description for the system's own controls (toolkit/win32/Form.h):
// the control tree with each control's kind, parent, place at 96 dots per
// inch, anchors and text, in creation order, every parent before its
// children. Plain data, free of the system's headers.

#include <algorithm>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>

namespace form {

enum class Kind { Form, StatusBar, Panel, Label, Memo, RadioGroup, ListView, Button };

enum Anchor : unsigned { akLeft = 1, akTop = 2, akRight = 4, akBottom = 8 };

enum class Bevel { None, Lowered, Raised };

struct Rect {
    int left, top, width, height;
    bool operator==(const Rect&) const = default;
};

struct Control {
    std::string_view name;
    Kind kind;
    std::string_view parent;  // empty for the form
    Rect place;               // relative to the parent's client area
    unsigned anchors;         // a control anchored to both edges of a direction stretches with its parent
    std::u16string_view text;
    // Panels: their two bevels and the border between them.
    Bevel bevelOuter = Bevel::None;
    Bevel bevelInner = Bevel::None;
    int borderWidth = 0;
};

struct Column {
    std::u16string_view caption;
    int width;
};

struct Glyph {
    std::string_view button;
    int resource;  // the PNG's resource id; the picture of twice the size has the next one
    int size;      // at 96 dots per inch
};

struct Description {
    std::span<const Control> controls;
    std::span<const std::u16string_view> radioItems;  // of the one radio group
    std::span<const Column> listColumns;                // of the one list view
    std::span<const Glyph> glyphs;
    std::span<const std::string_view> tabOrder;         // the tab stops, in Tab's order
    Rect minimumClientSize;
    std::string_view cancelButton;  // Esc clicks it wherever the focus is, save in the memo
};

inline const Control& ControlNamed(const Description& description, std::string_view name)
{
    const auto found = std::ranges::find(description.controls, name, &Control::name);
    if (found == description.controls.end())
        throw std::out_of_range("no control named " + std::string(name));
    return *found;
}

}  // namespace form
