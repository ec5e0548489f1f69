#pragma once
// The handlers' controls (toolkit/Controls.h) over the system's own: a
// read-only multi-line edit, a group of radio buttons in a group box, and a
// report-view list view. Each is a thin view of its window handle; the form
// (Form.h) creates the windows.

#include <windows.h>

#include <functional>
#include <vector>

#include "toolkit/Controls.h"

namespace toolkit::win32 {

class MemoControl final : public MemoLines {
public:
    explicit MemoControl(HWND edit) : edit_(edit) {}
    void Clear() override;
    void Add(const String& line) override;

private:
    HWND edit_;
};

// The group box and its buttons, in item order. The buttons are automatic
// radio buttons, which check themselves when clicked; the group raises its
// click only when the checked item has changed.
class RadioGroupControl final : public RadioChoice {
public:
    RadioGroupControl(HWND groupBox, std::vector<HWND> buttons);
    int ItemIndex() const override { return itemIndex_; }
    void SetItemIndex(int index) override;

    std::function<void()> OnClick;
    // A click of one of its buttons (BN_CLICKED); false for another window.
    bool Clicked(HWND button);
    HWND GroupBox() const { return groupBox_; }
    const std::vector<HWND>& Buttons() const { return buttons_; }
    // The group's one tab stop: its checked button, the first when none is.
    HWND TabStop() const;

private:
    HWND groupBox_;
    std::vector<HWND> buttons_;
    int itemIndex_ = -1;
};

class ReportControl final : public ReportRows {
public:
    explicit ReportControl(HWND list) : list_(list) {}
    void Clear() override;
    void Add(const std::vector<String>& cells) override;
    int Count() const override;
    int Selected() const override;
    String SubItem(int row, int index) const override;

private:
    HWND list_;
};

}  // namespace toolkit::win32
