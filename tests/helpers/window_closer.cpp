// Loaded into an installed copy of the program with LD_PRELOAD, so that a
// test can start the program as it is packaged: once the program shows a
// window, this prints what a desktop learns of it, one "key: value" line
// each, and closes the window as its close button would. The program then
// ends through its own message loop, with its own exit code.

#include <QApplication>
#include <QIcon>
#include <QStringList>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <cstdio>

namespace {

void Report(const char* key, const QString& value) { std::printf("%s: %s\n", key, qPrintable(value)); }

// The icon's square sizes, smallest first.
QString SizesOf(const QIcon& icon)
{
    QList<int> widths;
    for (const QSize& size : icon.availableSizes())
        widths << size.width();
    std::sort(widths.begin(), widths.end());
    QStringList sizes;
    for (const int width : widths)
        sizes << QString::number(width);
    return sizes.join(u' ');
}

void ReportAndClose(QWidget* window)
{
    Report("window", window->windowTitle());
    Report("class", QString::fromLatin1(window->metaObject()->className()));
    Report("application", QCoreApplication::applicationName());
    Report("desktop file", QGuiApplication::desktopFileName());
    Report("icon sizes", SizesOf(window->windowIcon()));
    std::fflush(stdout);
    window->close();
}

void CloseFirstShownWindow()
{
    auto* poll = new QTimer(qApp);
    QObject::connect(poll, &QTimer::timeout, qApp, [poll] {
        for (QWidget* window : QApplication::topLevelWidgets()) {
            if (window->isVisible()) {
                poll->stop();
                ReportAndClose(window);
                return;
            }
        }
    });
    poll->start(20);
}

}  // namespace

Q_COREAPP_STARTUP_FUNCTION(CloseFirstShownWindow)
