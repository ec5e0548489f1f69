// The program's main block: the application object, its title, the window and
// the message loop.

#include <QApplication>

#include <cstdio>
#include <cstdlib>

#include "MainIcon.h"
#include "formPortKontrol.h"
#include "sys/TcpMenSet.h"
#include "toolkit/Forms.h"

namespace {

const char* programPath = "QXPort";

void ReportUnopenedWindow(const QString&)
{
    std::fprintf(stderr,
                 "QXPort needs a desktop display (X11 or Wayland) and cannot open one; without a desktop, "
                 "start it under Xvfb: xvfb-run -s '-screen 0 1280x800x24' %s\n",
                 programPath);
}

bool IsSet(const char* variable)
{
    const char* value = std::getenv(variable);
    return value != nullptr && *value != '\0';
}

// Qt picks its own backend when QT_QPA_PLATFORM names one; otherwise it needs
// an X11 or Wayland display, named in the environment.
bool DisplayExpected() { return IsSet("QT_QPA_PLATFORM") || IsSet("DISPLAY") || IsSet("WAYLAND_DISPLAY"); }

QtMessageHandler qtMessages = nullptr;  // Qt's own handler, for all other messages

// While the application object starts: a display that cannot be opened ends
// the program with one clear message instead of Qt's abort.
void ReportUnopenedDisplay(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (type != QtFatalMsg) {
        qtMessages(type, context, message);
        return;
    }
    ReportUnopenedWindow(message);
    std::_Exit(1);
}

}  // namespace

int main(int argc, char* argv[])
{
    if (argc > 0)
        programPath = argv[0];
    if (!DisplayExpected()) {
        ReportUnopenedWindow({});
        return 1;
    }
    InitializeTcpMenSet();
    int exitCode = 0;
    {
        // The window's class on X11 and its id on Wayland match the desktop
        // entry's StartupWMClass and file name, whatever the program file is called.
        QApplication::setApplicationName(QStringLiteral("QXPort"));
        QApplication::setDesktopFileName(QStringLiteral("com.zendra.qxport"));
        qtMessages = qInstallMessageHandler(ReportUnopenedDisplay);
        QApplication app(argc, argv);
        qInstallMessageHandler(qtMessages);
        QApplication::setWindowIcon(MainIcon());
        toolkit::Application().Initialize();
        toolkit::Application().Title = u"QXPort";
        TfrmPortKontrol window;
        frmPortKontrol = &window;
        window.show();
        exitCode = app.exec();
        frmPortKontrol = nullptr;
    }
    FinalizeTcpMenSet();
    return exitCode;
}
