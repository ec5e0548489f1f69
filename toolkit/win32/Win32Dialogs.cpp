// The program's boxes as the system's message boxes, modal to the active
// window (or the main form), with the program's Turkish button texts whatever
// the system's language: a hook on the thread renames the buttons while the
// box is being activated.

#include "toolkit/Dialogs.h"

#include <windows.h>

#include "Form.h"
#include "Handles.h"
#include "toolkit/Forms.h"

namespace toolkit {

namespace {

using win32::Wide;

LRESULT CALLBACK RenameButtons(int code, WPARAM wParam, LPARAM lParam)
{
    if (code == HCBT_ACTIVATE) {
        const HWND box = reinterpret_cast<HWND>(wParam);
        SetDlgItemTextW(box, IDOK, L"TAMAM");
        SetDlgItemTextW(box, IDCANCEL, L"Vazge\u00E7");
    }
    return CallNextHookEx(nullptr, code, wParam, lParam);
}

int Box(const std::u16string& caption, const std::u16string& message, UINT type)
{
    HWND owner = GetActiveWindow();
    if (owner == nullptr)
        owner = win32::MainFormWindow();
    const win32::HookHandle hook(SetWindowsHookExW(WH_CBT, RenameButtons, nullptr, GetCurrentThreadId()));
    return MessageBoxW(owner, Wide(message.c_str()), Wide(caption.c_str()), type | MB_APPLMODAL);
}

class Win32DialogHost final : public DialogHost {
public:
    // "TAMAM" is the default; Esc and the close box choose "Vazgeç".
    int MessageDlg(const std::u16string& message, TMsgDlgType, TMsgDlgButtons buttons, int) override
    {
        const UINT choice = (buttons & ButtonSet(mbCancel)) ? MB_OKCANCEL : MB_OK;
        return Box(u"Onay", message, choice | MB_ICONQUESTION | MB_DEFBUTTON1) == IDOK ? mrOk : mrCancel;
    }

    void ShowMessage(const std::u16string& message) override { Box(Application().Title, message, MB_OK); }

    void ShowError(const std::u16string& caption, const std::u16string& message) override
    {
        Box(caption, message, MB_OK | MB_ICONERROR);
    }
};

}  // namespace

DialogHost& SystemDialogs()
{
    static Win32DialogHost system;
    return system;
}

}  // namespace toolkit
