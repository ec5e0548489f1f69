#pragma once
// A form of the system's own controls, built from its description
// (FormDescription.h): a top-level window with panels, a label, a read-only
// memo, a radio group, a report list, push buttons with glyphs and a status
// bar with a size grip, in the form's font (Tahoma 8 pt). It places its
// controls by their anchors on every resize (Anchoring.h), scales them with
// the screen's density and again when that changes, and gives the keyboard
// what a form of the platform has: Tab through the tab stops in order,
// the arrow keys in the radio group, Alt+letter for an access key, Enter on
// the focused button, Esc for the cancel button (but in the memo).

#include <windows.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "FormDescription.h"
#include "Handles.h"
#include "Win32Controls.h"
#include "toolkit/Controls.h"

namespace toolkit::win32 {

class Form final : public ClosableForm {
public:
    // The form's window and its controls; not yet shown.
    Form(const form::Description& description, HINSTANCE module, int iconResource);
    ~Form();
    Form(const Form&) = delete;
    Form& operator=(const Form&) = delete;

    HWND Handle() const { return window_; }
    // A control's window by its name; throws for an unknown one.
    HWND Control(std::string_view name) const;
    MemoControl& Memo() { return *memo_; }
    RadioGroupControl& RadioGroup() { return *radioGroup_; }
    ReportControl& List() { return *list_; }
    int Dpi() const { return dpi_; }

    void OnClick(std::string_view button, std::function<void()> handler);
    std::function<void()> OnShow;

    // Centres the window on its screen's work area, runs OnShow and shows it
    // with the focus on the first tab stop.
    void Show();
    void Close() override;

    // The form's keys, before a message is dispatched; true when taken.
    bool PreTranslate(const MSG& message);

private:
    struct Placed {
        const form::Control* design;
        HWND window;
        std::size_t parent;  // index of the parent's entry; the form's own is 0
    };

    static LRESULT CALLBACK Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT Handle(UINT message, WPARAM wParam, LPARAM lParam);
    void CreateControls();
    HWND CreateControl(const form::Control& control, HWND parent);
    // Font, glyphs and column widths for the density in force.
    void ApplyDpi();
    void Layout();
    void ArrangeRadioButtons(int width, int height);
    void Command(HWND control);
    std::vector<HWND> TabStops() const;
    bool MoveFocus(bool backwards);
    bool MoveRadioCheck(int step);
    bool ClickAccessKey(wchar_t letter);
    static void Click(HWND button);

    const form::Description& description_;
    HINSTANCE module_;
    HWND window_ = nullptr;
    int dpi_ = 96;
    FontHandle font_;
    std::vector<Placed> placed_;
    std::map<std::string, std::function<void()>, std::less<>> clicks_;
    std::vector<IconHandle> glyphs_;  // the buttons show them, the form owns them
    std::unique_ptr<MemoControl> memo_;
    std::unique_ptr<RadioGroupControl> radioGroup_;
    std::unique_ptr<ReportControl> list_;
    HWND memoWindow_ = nullptr;
    HWND listWindow_ = nullptr;
    HWND focused_ = nullptr;  // kept while the form is inactive
};

// The first form created, which boxes are modal to when no window is active.
HWND MainFormWindow();

}  // namespace toolkit::win32

namespace toolkit::win32 {

// Runs the message loop, with the form's keys, until the main form has
// closed; returns the exit code that it posted (0).
int RunMessageLoop(Form& form);

}  // namespace toolkit::win32
