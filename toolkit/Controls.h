#pragma once
// The window's controls as its handlers see them, whichever toolkit draws
// them: just the operations the handlers use, with texts in UTF-16. Each
// toolkit's folder (toolkit/qt/, toolkit/win32/) provides them over its own
// controls.

#include <string>
#include <vector>

namespace toolkit {

using String = std::u16string;

// The control that raised an event; no handler of this program reads it.
using TObject = void;

// A multi-line text field, by its lines.
class MemoLines {
public:
    virtual void Clear() = 0;
    virtual void Add(const String& line) = 0;

protected:
    ~MemoLines() = default;
};

// A group of radio buttons, by the index of the checked one (-1 for none).
// Setting another index than the checked one raises the group's click.
class RadioChoice {
public:
    virtual int ItemIndex() const = 0;
    virtual void SetItemIndex(int index) = 0;

protected:
    ~RadioChoice() = default;
};

// A report list: rows of a caption and its sub-items, at most one selected.
class ReportRows {
public:
    virtual void Clear() = 0;
    // The caption, then the sub-items.
    virtual void Add(const std::vector<String>& cells) = 0;
    virtual int Count() const = 0;
    // The selected row's index, -1 for none.
    virtual int Selected() const = 0;
    // A row's sub-item, counted from 0 after the caption.
    virtual String SubItem(int row, int index) const = 0;

protected:
    ~ReportRows() = default;
};

// A form, by its closing.
class ClosableForm {
public:
    virtual void Close() = 0;

protected:
    ~ClosableForm() = default;
};

}  // namespace toolkit
