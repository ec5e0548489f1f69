/*
 * Waits for a file descriptor to become readable while keeping the program's windows alive.
 * UseLiveWait installs WaitLive as the platform's readable wait. On the application's thread,
 * WaitLive runs a nested event loop that a socket notifier ends when the descriptor becomes
 * readable, or a single-shot timer ends at the deadline. While that loop runs, an application-wide
 * filter drops spontaneous user input, so windows still repaint but cannot be acted on. liveWaits
 * counts the nested waits in progress, which InLiveWait reports.
 */
#include "toolkit/LiveWait.h"

#include <QCoreApplication>
#include <QEvent>
#include <QEventLoop>
#include <QSocketNotifier>
#include <QThread>
#include <QTimer>


#include "platform/linux/ReadableWait.h"

namespace toolkit {

namespace {

// Goes up by one for each nested wait, so InLiveWait stays true until the outermost wait returns.
int liveWaits = 0;  // the window's thread's only

bool IsUserInput(QEvent::Type type)
{
    switch (type) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::Wheel:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::Shortcut:
    case QEvent::ContextMenu:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TouchCancel:
    case QEvent::TabletPress:
    case QEvent::TabletMove:
    case QEvent::TabletRelease:
    case QEvent::NativeGesture:
    case QEvent::Enter:
    case QEvent::Leave:
    case QEvent::HoverEnter:
    case QEvent::HoverMove:
    case QEvent::HoverLeave:
    case QEvent::Close:  // the window manager's close button
        return true;
    default:
        return false;
    }
}

// Drops what the person does to the windows while it lives; what the
// program itself sends still arrives.
class InputDiscarder : public QObject {
public:
    InputDiscarder() { QCoreApplication::instance()->installEventFilter(this); }
    ~InputDiscarder() override { QCoreApplication::instance()->removeEventFilter(this); }

protected:
    // Spontaneous events come from the window system; events the program sends or posts are not
    // spontaneous and pass through.
    bool eventFilter(QObject*, QEvent* event) override { return event->spontaneous() && IsUserInput(event->type()); }
};

bool WaitLive(int descriptor, platform::linuxos::WaitDeadline deadline)
{
    using platform::linuxos::PollReadable;
    const QCoreApplication* application = QCoreApplication::instance();
    // Off the window's thread, or with the answer already there, there is
    // nothing to keep alive.
    if (application == nullptr || QThread::currentThread() != application->thread()
        || PollReadable(descriptor, std::chrono::steady_clock::now()))
        return PollReadable(descriptor, deadline);
    QEventLoop loop;
    // Set only by the notifier, so a wait that ends on the timer returns false.
    bool readable = false;
    QSocketNotifier notifier(descriptor, QSocketNotifier::Read);
    QObject::connect(&notifier, &QSocketNotifier::activated, &loop, [&] {
        readable = true;
        loop.quit();
    });
    QTimer timeout;
    timeout.setSingleShot(true);
    timeout.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timeout, &QTimer::timeout, &loop, &QEventLoop::quit);
    timeout.start(platform::linuxos::MillisecondsUntil(deadline));
    // Lives until WaitLive returns; its destructor removes the filter again.
    const InputDiscarder discarder;
    ++liveWaits;
    loop.exec();
    --liveWaits;
    return readable;
}

}  // namespace

void UseLiveWait() { platform::linuxos::SetReadableWait(&WaitLive); }

bool InLiveWait() { return liveWaits > 0; }

}  // namespace toolkit
