#pragma once
// The program's modal boxes: the confirmation question, the plain message and
// the error report. All of them go through one DialogHost, so that tests can
// answer and record them. Texts are UTF-16.

#include <string>

namespace toolkit {

enum TMsgDlgType { mtWarning = 0, mtError = 1, mtInformation = 2, mtConfirmation = 3, mtCustom = 4 };
enum TMsgDlgBtn { mbYes = 0, mbNo = 1, mbOK = 2, mbCancel = 3 };
using TMsgDlgButtons = unsigned;  // a set of TMsgDlgBtn, one bit each
constexpr TMsgDlgButtons ButtonSet(TMsgDlgBtn button) { return 1u << button; }

enum TModalResult { mrNone = 0, mrOk = 1, mrCancel = 2 };

class DialogHost {
public:
    virtual ~DialogHost() = default;
    // A question; returns the TModalResult of the button chosen.
    virtual int MessageDlg(const std::u16string& message, TMsgDlgType type, TMsgDlgButtons buttons,
                           int helpContext) = 0;
    // A plain message under the application's title.
    virtual void ShowMessage(const std::u16string& message) = 0;
    // An error report with the stop icon.
    virtual void ShowError(const std::u16string& caption, const std::u16string& message) = 0;
};

// The toolkit's own boxes, modal to the active window; each toolkit's folder
// defines them.
DialogHost& SystemDialogs();

// The host in force: the toolkit's boxes unless a test has put another in force.
DialogHost& dialogs();

class ScopedDialogHost {
public:
    explicit ScopedDialogHost(DialogHost& host);
    ~ScopedDialogHost();
    ScopedDialogHost(const ScopedDialogHost&) = delete;
    ScopedDialogHost& operator=(const ScopedDialogHost&) = delete;

private:
    DialogHost* previous_;
};

int MessageDlg(const std::u16string& message, TMsgDlgType type, TMsgDlgButtons buttons, int helpContext);
void ShowMessage(const std::u16string& message);

}  // namespace toolkit
