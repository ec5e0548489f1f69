#pragma once
// The program's modal boxes: the confirmation question, the plain message and
// the error report. All of them go through one DialogHost, so that tests can
// answer and record them.

#include <QString>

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
    virtual int MessageDlg(const QString& message, TMsgDlgType type, TMsgDlgButtons buttons,
                           int helpContext) = 0;
    // A plain message under the application's title.
    virtual void ShowMessage(const QString& message) = 0;
    // An error report with the stop icon.
    virtual void ShowError(const QString& caption, const QString& message) = 0;
};

// The host in force: Qt message boxes unless a test has put another in force.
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

int MessageDlg(const QString& message, TMsgDlgType type, TMsgDlgButtons buttons, int helpContext);
void ShowMessage(const QString& message);

}  // namespace toolkit
