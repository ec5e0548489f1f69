// Loaded into an installed copy of the program with LD_PRELOAD, so that a
// test can start the program as it is packaged: once the program shows a
// window, this prints what a desktop learns of it (its faces among it), one
// "key: value" line each, and closes the window as its close button would.
// The program then ends through its own message loop, with its own exit code.

#include <QApplication>
#include <QFontInfo>
#include <QIcon>
#include <QLabel>
#include <QScreen>
#include <QStatusBar>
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

// The families of the faces that the window's controls are drawn with, as
// the font system resolved them.
QString FacesOf(QWidget* window)
{
    QStringList faces;
    QList<QWidget*> controls = window->findChildren<QWidget*>();
    controls << window;
    for (QWidget* control : controls)
        if (const QString face = QFontInfo(control->font()).family(); !faces.contains(face))
            faces << face;
    faces.sort();
    return faces.join(QStringLiteral("; "));
}

// With QXPORT_STATUS_SHOT set: the status line as the screen shows it,
// saved there, and where its text should lie in that picture.
void ShootStatusLine(QWidget* window)
{
    const QString path = qEnvironmentVariable("QXPORT_STATUS_SHOT");
    auto* bar = window->findChild<QStatusBar*>();
    auto* text = bar != nullptr ? bar->findChild<QLabel*>() : nullptr;
    if (path.isEmpty() || text == nullptr)
        return;
    const QPoint corner = bar->mapToGlobal(QPoint(0, 0));
    bar->screen()->grabWindow(0, corner.x(), corner.y(), bar->width(), bar->height()).save(path);
    const QRect inside = text->contentsRect().translated(text->mapTo(bar, QPoint(0, 0)));
    Report("status text place", QStringLiteral("%1 %2 %3 %4").arg(inside.x()).arg(inside.y()).arg(inside.width()).arg(inside.height()));
    Report("status text ink height", QString::number(text->fontMetrics().tightBoundingRect(text->text()).height()));
    Report("status font", text->font().toString());
}

void ReportAndClose(QWidget* window)
{
    ShootStatusLine(window);
    Report("window", window->windowTitle());
    Report("class", QString::fromLatin1(window->metaObject()->className()));
    Report("application", QCoreApplication::applicationName());
    Report("desktop file", QGuiApplication::desktopFileName());
    Report("icon sizes", SizesOf(window->windowIcon()));
    Report("fonts", FacesOf(window));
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
                // A picture of the screen waits until the window is drawn.
                QTimer::singleShot(qEnvironmentVariableIsSet("QXPORT_STATUS_SHOT") ? 1500 : 0, window,
                                   [window] { ReportAndClose(window); });
                return;
            }
        }
    });
    poll->start(20);
}

}  // namespace

Q_COREAPP_STARTUP_FUNCTION(CloseFirstShownWindow)
