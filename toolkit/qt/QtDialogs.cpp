// The program's boxes as Qt message boxes, each owned by the window it
// belongs to: the window manager or compositor then keeps it above that
// window (a transient window on X11, an xdg_toplevel parent on Wayland).

#include "toolkit/Dialogs.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>

#include "toolkit/Forms.h"

namespace toolkit {

namespace {

// The layers that show a box know no window: it belongs to the active one,
// else to the program's shown window.
QWidget* OwnerWindow()
{
    if (QWidget* active = QApplication::activeWindow())
        return active;
    for (QWidget* window : QApplication::topLevelWidgets())
        if (window->isVisible() && window->windowType() == Qt::Window)
            return window;
    return nullptr;
}

// Centred on the screen, as the system's boxes are, rather than on its
// owner; where the compositor places windows, it places the box.
class CentredMessageBox final : public QMessageBox {
public:
    using QMessageBox::QMessageBox;

protected:
    void showEvent(QShowEvent* event) override
    {
        QMessageBox::showEvent(event);  // sizes the box to its text
        if (event->spontaneous() || screen() == nullptr)
            return;
        QRect place = frameGeometry();
        place.moveCenter(screen()->availableGeometry().center());
        move(place.topLeft());
    }
};

// A box with the program's Turkish "TAMAM" button. Texts are shown as they
// are: a file name with angle brackets is no markup.
class Box {
public:
    Box(QMessageBox::Icon icon, const std::u16string& caption, const std::u16string& message)
        : box_(icon, QString::fromStdU16String(caption), QString::fromStdU16String(message), QMessageBox::NoButton,
               OwnerWindow())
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
    CentredMessageBox box_;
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
