#include "Dialogs.h"

#include <QMessageBox>
#include <QPushButton>

#include "Forms.h"

namespace toolkit {

namespace {

// A box with the program's Turkish "TAMAM" button. Texts are shown as they
// are: a file name with angle brackets is no markup.
class Box {
public:
    Box(QMessageBox::Icon icon, const QString& caption, const QString& message) : box_(icon, caption, message)
    {
        box_.setTextFormat(Qt::PlainText);
        ok_ = box_.addButton(QStringLiteral("TAMAM"), QMessageBox::AcceptRole);
        box_.setDefaultButton(ok_);
    }

    // Esc, and closing the box by its title bar, choose this button.
    void AddCancel() { box_.setEscapeButton(box_.addButton(QStringLiteral("Vazgeç"), QMessageBox::RejectRole)); }

    // Shows the box modally; true when "TAMAM" was chosen.
    bool Run()
    {
        box_.exec();
        return box_.clickedButton() == ok_;
    }

private:
    QMessageBox box_;
    QPushButton* ok_;
};

class QtDialogHost final : public DialogHost {
public:
    int MessageDlg(const QString& message, TMsgDlgType, TMsgDlgButtons buttons, int) override
    {
        Box box(QMessageBox::Question, QStringLiteral("Onay"), message);
        if (buttons & ButtonSet(mbCancel))
            box.AddCancel();
        return box.Run() ? mrOk : mrCancel;
    }

    void ShowMessage(const QString& message) override
    {
        Box(QMessageBox::NoIcon, Application().Title, message).Run();
    }

    void ShowError(const QString& caption, const QString& message) override
    {
        Box(QMessageBox::Critical, caption, message).Run();
    }
};

DialogHost* current = nullptr;

}  // namespace

DialogHost& dialogs()
{
    static QtDialogHost qt;
    return current != nullptr ? *current : qt;
}

ScopedDialogHost::ScopedDialogHost(DialogHost& host) : previous_(current) { current = &host; }
ScopedDialogHost::~ScopedDialogHost() { current = previous_; }

int MessageDlg(const QString& message, TMsgDlgType type, TMsgDlgButtons buttons, int helpContext)
{
    return dialogs().MessageDlg(message, type, buttons, helpContext);
}

void ShowMessage(const QString& message) { dialogs().ShowMessage(message); }

}  // namespace toolkit
