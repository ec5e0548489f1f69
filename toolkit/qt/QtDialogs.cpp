// The program's boxes as Qt message boxes.

#include "toolkit/Dialogs.h"

#include <QMessageBox>
#include <QPushButton>

#include "toolkit/Forms.h"

namespace toolkit {

namespace {

// A box with the program's Turkish "TAMAM" button. Texts are shown as they
// are: a file name with angle brackets is no markup.
class Box {
public:
    Box(QMessageBox::Icon icon, const std::u16string& caption, const std::u16string& message)
        : box_(icon, QString::fromStdU16String(caption), QString::fromStdU16String(message))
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
    int MessageDlg(const std::u16string& message, TMsgDlgType, TMsgDlgButtons buttons, int) override
    {
        Box box(QMessageBox::Question, u"Onay", message);
        if (buttons & ButtonSet(mbCancel))
            box.AddCancel();
        return box.Run() ? mrOk : mrCancel;
    }

    void ShowMessage(const std::u16string& message) override
    {
        Box(QMessageBox::NoIcon, Application().Title, message).Run();
    }

    void ShowError(const std::u16string& caption, const std::u16string& message) override
    {
        Box(QMessageBox::Critical, caption, message).Run();
    }
};

}  // namespace

DialogHost& SystemDialogs()
{
    static QtDialogHost qt;
    return qt;
}

}  // namespace toolkit
