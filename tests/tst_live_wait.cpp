// The window's wait for an answer on a descriptor (toolkit/LiveWait.h), as
// the layers under the window reach it (WaitReadable): it ends when the
// descriptor becomes readable or at its deadline; meanwhile the window
// repaints, the person's clicks and keys are dropped for good, and a handler
// that a control starts does not run.

#include <QtTest>

#include <QPushButton>
#include <QWidget>

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <chrono>

#include "platform/linux/ReadableWait.h"
#include "platform/linux/UniqueFd.h"
#include "toolkit/Forms.h"
#include "toolkit/LiveWait.h"

using namespace std::chrono_literals;
using platform::linuxos::WaitReadable;
using Clock = std::chrono::steady_clock;

namespace {

// A pipe whose read end is the descriptor waited on.
struct Pipe {
    Pipe()
    {
        std::array<int, 2> ends{};
        if (::pipe2(ends.data(), O_CLOEXEC) == 0) {
            read = platform::linuxos::UniqueFd(ends[0]);
            write = platform::linuxos::UniqueFd(ends[1]);
        }
    }
    void Fill() const { QCOMPARE(::write(write.get(), "x", 1), ssize_t(1)); }
    platform::linuxos::UniqueFd read, write;
};

class CountingWidget : public QWidget {
public:
    int paints = 0;

protected:
    void paintEvent(QPaintEvent*) override { ++paints; }
};

// Runs the action once the wait has begun, from inside its event loop.
void During(std::function<void()> action) { QTimer::singleShot(50, qApp, std::move(action)); }

}  // namespace

class LiveWaitTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { toolkit::Application(); }  // puts the window's wait in force

    void endsWhenReadable()
    {
        const Pipe pipe;
        bool insideWait = false;
        During([&] {
            insideWait = toolkit::InLiveWait();
            pipe.Fill();
        });
        QVERIFY(WaitReadable(pipe.read.get(), Clock::now() + 60s));
        QVERIFY(insideWait);
        QVERIFY(!toolkit::InLiveWait());
    }

    void endsAtItsDeadline()
    {
        const Pipe pipe;
        const auto start = Clock::now();
        QVERIFY(!WaitReadable(pipe.read.get(), start + 300ms));
        QVERIFY(Clock::now() - start >= 300ms);
    }

    void theWindowRepaintsMeanwhile()
    {
        CountingWidget window;
        window.resize(200, 100);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QTRY_VERIFY(window.paints > 0);
        const Pipe pipe;
        const int paintsBefore = window.paints;
        int paintsDuringWait = -1;
        During([&] {
            window.update();
            QTimer::singleShot(300, qApp, [&] {
                paintsDuringWait = window.paints;
                pipe.Fill();
            });
        });
        QVERIFY(WaitReadable(pipe.read.get(), Clock::now() + 60s));
        QVERIFY(paintsDuringWait > paintsBefore);
    }

    // The person's clicks and keys reach nothing, neither during the wait
    // nor after it; nor does a handler that the button starts.
    void inputAndHandlersAreDropped()
    {
        QWidget window;
        window.resize(200, 100);
        QPushButton button(QStringLiteral("Yenile"), &window);
        button.setGeometry(10, 10, 100, 30);
        int clicks = 0, handled = 0;
        QObject::connect(&button, &QPushButton::clicked, [&] {
            ++clicks;
            toolkit::Application().Guard([&] { ++handled; });
        });
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        const Pipe pipe;
        During([&] {
            QTest::mouseClick(window.windowHandle(), Qt::LeftButton, {}, button.geometry().center());
            button.setFocus();
            QTest::keyClick(window.windowHandle(), Qt::Key_Space);
            button.click();  // as the accessibility bus presses it
            pipe.Fill();
        });
        QVERIFY(WaitReadable(pipe.read.get(), Clock::now() + 60s));
        QTest::qWait(200);
        QCOMPARE(clicks, 1);
        QCOMPARE(handled, 0);
        // After the wait, the same click is the person's again.
        QTest::mouseClick(window.windowHandle(), Qt::LeftButton, {}, button.geometry().center());
        QTRY_COMPARE(handled, 1);
    }

    // Off the window's thread the wait blocks that thread only.
    void otherThreadsWaitPlainly()
    {
        const Pipe pipe;
        bool readable = false, insideWait = true;
        std::unique_ptr<QThread> waiter(QThread::create([&] {
            readable = WaitReadable(pipe.read.get(), Clock::now() + 60s);
            insideWait = toolkit::InLiveWait();
        }));
        waiter->start();
        pipe.Fill();
        QVERIFY(waiter->wait(60000));
        QVERIFY(readable);
        QVERIFY(!insideWait);
    }
};

QTEST_MAIN(LiveWaitTest)
#include "tst_live_wait.moc"
