// The program's window with one of its boxes up, for the tests of the boxes'
// owner under a real window manager or compositor:
//
//   qxport_box_window question|message
//
// Shows the window over the scripted system, then opens the box as the
// layers under the window do, through the toolkit's seams, which name no
// window: the close command's question "Onay", or a message under the
// application's title as the services report an error. Once the box is up it
// reports both windows' X11 ids ("window: ", "box: ", 0 on Wayland); a line
// on its input, or the input's end, dismisses the box and ends the program.

#include <QApplication>
#include <QMessageBox>
#include <QSocketNotifier>
#include <QTimer>

#include <cstdio>
#include <unistd.h>

#include "support/ScriptedWindow.h"
#include "toolkit/Dialogs.h"
#include "toolkit/Forms.h"
#include "toolkit/MessageSeam.h"

namespace {

// The X11 id of a shown window; 0 on Wayland.
unsigned long X11Id(QWidget* window)
{
    return QGuiApplication::platformName() == u"xcb" ? static_cast<unsigned long>(window->winId()) : 0;
}

// Reports the box once it is up, and dismisses it on a line of input.
void WatchForTheBox(QWidget* window)
{
    auto* poll = new QTimer(qApp);
    QObject::connect(poll, &QTimer::timeout, qApp, [poll, window] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box == nullptr || !box->isVisible())
            return;
        poll->stop();
        std::printf("window: %lu\nbox: %lu\n", X11Id(window), X11Id(box));
        std::fflush(stdout);
        auto* input = new QSocketNotifier(STDIN_FILENO, QSocketNotifier::Read, box);
        QObject::connect(input, &QSocketNotifier::activated, box, [box] { box->reject(); });
    });
    poll->start(20);
}

}  // namespace

int main(int argc, char* argv[])
{
    QApplication application(argc, argv);
    const bool question = argc == 2 && std::string_view(argv[1]) == "question";
    toolkit::Application().Initialize();
    toolkit::Application().Title = u"QXPort";
    fake::ScriptedWindow scripted;
    toolkit::ScopedDialogHost boxes(toolkit::SystemDialogs());  // the real boxes, not the recording ones
    if (!scripted.show())
        return 1;
    WatchForTheBox(scripted.window.get());
    QTimer::singleShot(0, &application, [question] {
        if (question)
            toolkit::MessageDlg(u"Listedeki tüm uygulamalar sonlandırılsın mı?", toolkit::mtConfirmation,
                                toolkit::ButtonSet(toolkit::mbOK) | toolkit::ButtonSet(toolkit::mbCancel), 0);
        else
            toolkit::ShowMessage(std::string("HATA: uygulama.exe uygulaması sonlandırılamadı."));
        QApplication::quit();
    });
    return application.exec();
}
