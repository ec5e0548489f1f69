#include "Dialogs.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>

#include "Forms.h"

namespace toolkit {

namespace {

// Qt message boxes with the program's Turkish button texts.
class QtDialogHost final : public DialogHost {
public:
    int MessageDlg(const QString& message, TMsgDlgType, TMsgDlgButtons buttons, int) override
    {
        QMessageBox box(QMessageBox::Question, QStringLiteral("Onay"), message);
        QPushButton* ok = nullptr;
        if (buttons & ButtonSet(mbOK))
            ok = box.addButton(QStringLiteral("TAMAM"), QMessageBox::AcceptRole);
        if (buttons & ButtonSet(mbCancel))
            box.setEscapeButton(box.addButton(QStringLiteral("Vazgeç"), QMessageBox::RejectRole));
        box.setDefaultButton(ok);
        box.exec();
        return ok != nullptr && box.clickedButton() == ok ? mrOk : mrCancel;
    }

    void ShowMessage(const QString& message) override
    {
        QMessageBox box(QMessageBox::NoIcon, Application().Title, message);
        box.addButton(QStringLiteral("TAMAM"), QMessageBox::AcceptRole);
        box.exec();
    }

    void ShowError(const QString& caption, const QString& message) override
    {
        QMessageBox box(QMessageBox::Critical, caption, message);
        box.addButton(QStringLiteral("TAMAM"), QMessageBox::AcceptRole);
        box.exec();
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
