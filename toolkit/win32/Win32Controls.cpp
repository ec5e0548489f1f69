/*
 * Drives three system controls through their messages: an edit used as a memo, a radio group made
 * of separate buttons, and a list view in report mode. RadioGroupControl keeps the checked index
 * itself, sets every button's check from it and runs OnClick when the index changes; Clicked lets
 * whoever sees a button's click route it through the same path. ReportControl appends rows and
 * reads selection and cells back from the control.
 */
#include "Win32Controls.h"

#include <commctrl.h>

#include <algorithm>

#include "Handles.h"

namespace toolkit::win32 {

void MemoControl::Clear() { SetWindowTextW(edit_, L""); }

void MemoControl::Add(const String& line)
{
    const int end = GetWindowTextLengthW(edit_);
    // A separator goes before each line but the first, so adding "a" and then "b" gives "a\r\nb"
    // with no trailing line break.
    const String text = end > 0 ? u"\r\n" + line : line;
    // Putting an empty selection at the end and replacing it appends without setting the whole
    // text again.
    SendMessageW(edit_, EM_SETSEL, end, end);
    SendMessageW(edit_, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(Wide(text.c_str())));
}

RadioGroupControl::RadioGroupControl(HWND groupBox, std::vector<HWND> buttons)
    : groupBox_(groupBox), buttons_(std::move(buttons))
{
}

void RadioGroupControl::SetItemIndex(int index)
{
    // -1 clears every check; an index past the last button is ignored, and so is the current one,
    // so OnClick runs only on a change.
    if (index < -1 || index >= static_cast<int>(buttons_.size()) || index == itemIndex_)
        return;
    itemIndex_ = index;
    for (std::size_t i = 0; i < buttons_.size(); ++i)
        SendMessageW(buttons_[i], BM_SETCHECK, static_cast<int>(i) == index ? BST_CHECKED : BST_UNCHECKED, 0);
    if (OnClick)
        OnClick();
}

bool RadioGroupControl::Clicked(HWND button)
{
    const auto found = std::find(buttons_.begin(), buttons_.end(), button);
    if (found == buttons_.end())
        return false;
    SetItemIndex(static_cast<int>(found - buttons_.begin()));
    return true;
}

HWND RadioGroupControl::TabStop() const
{
    // The checked button takes the focus, or the first one when none is checked (index -1 gives
    // 0).
    return buttons_.empty() ? nullptr : buttons_[static_cast<std::size_t>(std::max(itemIndex_, 0))];
}

void ReportControl::Clear() { SendMessageW(list_, LVM_DELETEALLITEMS, 0, 0); }

void ReportControl::Add(const std::vector<String>& cells)
{
    LVITEMW item{};
    item.mask = LVIF_TEXT;
    // Rows are appended at the end; cells must hold at least one entry, the first being the row's
    // own text and the rest the sub-items of columns 1 onwards.
    item.iItem = Count();
    item.pszText = const_cast<wchar_t*>(Wide(cells.front().c_str()));
    const int row = static_cast<int>(SendMessageW(list_, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item)));
    for (std::size_t column = 1; column < cells.size(); ++column) {
        LVITEMW cell{};
        cell.iSubItem = static_cast<int>(column);
        cell.pszText = const_cast<wchar_t*>(Wide(cells[column].c_str()));
        SendMessageW(list_, LVM_SETITEMTEXTW, row, reinterpret_cast<LPARAM>(&cell));
    }
}

int ReportControl::Count() const { return static_cast<int>(SendMessageW(list_, LVM_GETITEMCOUNT, 0, 0)); }

int ReportControl::Selected() const
{
    // Searching from -1 starts at the first row; the result is -1 when no row is selected.
    return static_cast<int>(SendMessageW(list_, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED));
}

String ReportControl::SubItem(int row, int index) const
{
    std::u16string text(32768, u'\0');  // a folder may be as long as a path
    LVITEMW cell{};
    // The index counts sub-items only, so index 0 reads column 1.
    cell.iSubItem = index + 1;
    cell.pszText = reinterpret_cast<wchar_t*>(text.data());
    cell.cchTextMax = static_cast<int>(text.size());
    // The message returns the number of characters copied, which trims the buffer to the text.
    text.resize(static_cast<std::size_t>(
        SendMessageW(list_, LVM_GETITEMTEXTW, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&cell))));
    return text;
}

}  // namespace toolkit::win32
