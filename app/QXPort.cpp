// The program's main block: the application object, its title, the window and
// the message loop.

#include <QApplication>

#include "formPortKontrol.h"
#include "sys/TcpMenSet.h"
#include "toolkit/Forms.h"

int main(int argc, char* argv[])
{
    InitializeTcpMenSet();
    int exitCode = 0;
    {
        QApplication app(argc, argv);
        toolkit::Application().Title = QStringLiteral("QXPort");
        TfrmPortKontrol window;
        frmPortKontrol = &window;
        window.show();
        exitCode = app.exec();
        frmPortKontrol = nullptr;
    }
    FinalizeTcpMenSet();
    return exitCode;
}
