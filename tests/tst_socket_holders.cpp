// Who holds a socket, against the real system. Scenes of this test's own
// processes and threads (helpers/socket_scenes.cpp) change who holds a
// loopback port; one lookup, made when the change is 100 ms old, must list
// exactly the processes that hold the port then: each of them, and no other.

#include <QtTest>

#include "support/FakeDialogs.h"
#include "support/SceneHelper.h"
#include "sys/TcpMenSet.h"
#include "toolkit/Forms.h"

namespace {

// Each step sleeps this long after the helper reports a change and before any lookup. The expected
// holders are therefore those of that moment, not of the instant the change was made.
constexpr unsigned long SettleMs = 100;  // a change this old shows in every lookup

// One port named in a step, with the pids the helper says hold it then. An empty set means the
// lookup must list no process at all.
struct Check {
    std::uint16_t port = 0;
    std::set<std::uint32_t> holders;
};

// "PORT:PID,PID PORT:" as the scene helper writes it after a step.
QList<Check> ParseStep(const QByteArray& line)
{
    // For example, "5000:12,13 5001:" gives two checks: port 5000 held by {12, 13}, and port 5001
    // held by nobody. Each space-separated item becomes one check, so a port can appear with an
    // empty holder set.
    QList<Check> checks;
    for (const QByteArray& item : line.split(' ')) {
        const QList<QByteArray> parts = item.split(':');
        // value() gives an empty array when an item has no ':'. toUInt() on an empty or malformed
        // port gives 0, so such an item becomes a check of port 0 with no holders.
        Check check{static_cast<std::uint16_t>(parts.value(0).toUInt()), {}};
        // "PORT:" splits into one empty pid, which the isEmpty test skips. That is how a port with
        // no holders ends with an empty set instead of a holder 0.
        for (const QByteArray& pid : parts.value(1).split(','))
            if (!pid.isEmpty())
                check.holders.insert(pid.toUInt());
        checks << check;
    }
    return checks;
}

}  // namespace

class SocketHoldersTest : public QObject {
    Q_OBJECT

private slots:
    // Runs once before every test function of the class. InitializeTcpMenSet here and
    // FinalizeTcpMenSet in cleanupTestCase bracket all of them.
    void initTestCase()
    {
        toolkit::Application().Title = u"QXPort";
        InitializeTcpMenSet();
    }
    void cleanupTestCase() { FinalizeTcpMenSet(); }

    // Makes one row per scene and protocol. With the fifteen scenes below, thirteen run over both
    // UDP and TCP and two run over TCP only, which gives 13 × 2 + 2 = 28 rows.
    void eachLookupListsExactlyTheHoldersOfTheMoment_data()
    {
        QTest::addColumn<QString>("scene");
        QTest::addColumn<bool>("tcp");
        struct Scene {
            const char* name;
            const char* description;
            bool udp = true;  // also with UDP sockets, not only TCP
        };
        const Scene scenes[] = {
            {"fork", "holder forks, both listed at once; then the parent closes"},
            {"close-by-one", "one of two holders closes, the other is listed"},
            {"shared-table", "a process shares its descriptor table with its sleeping child"},
            {"sibling-table", "a process shares its descriptor table with a sleeping sibling (CLONE_PARENT)"},
            {"thread-table-child", "a thread with a table of its own shares it with a sleeping child"},
            {"after-leader-child", "a thread shares its table with a child made after the main thread ended"},
            {"chain-table", "a chain of three shares one table, then its middle ends"},
            {"spinning-thread", "a thread that never blocks takes a socket and drops it"},
            {"zombie-leader", "the main thread has ended, another thread holds the sockets"},
            {"thread-table", "a thread with a descriptor table of its own holds the socket"},
            {"passed-descriptor", "a descriptor passed over a unix socket; then the sender closes"},
            {"ring-file", "the socket is kept only as a registered file of an io_uring instance"},
            {"mapped-socket", "the socket is kept only as a memory mapping", false},
            {"ring-file-beside-descriptor", "one process keeps the socket as a ring file, another by descriptor; the second ends"},
            {"mapped-beside-descriptor", "one process maps the socket, another holds it by descriptor; the second ends", false},
        };
        // A scene whose udp flag is false still gets its TCP row, because the condition is true
        // whenever tcp is.
        for (const Scene& scene : scenes)
            for (const bool tcp : {false, true})
                if (tcp || scene.udp)
                    QTest::addRow("%s (%s)", scene.description, tcp ? "TCP" : "UDP") << QString(scene.name) << tcp;
    }
    // The helper writes one line per step and then waits. The test checks every port of that line
    // and calls goOn, and it stops at the line "end". Holders therefore cannot change while the
    // lookups of a step run.
    void eachLookupListsExactlyTheHoldersOfTheMoment()
    {
        QFETCH(QString, scene);
        QFETCH(bool, tcp);
        // Lives for the whole scene, so its shown list collects whatever any lookup raised. That
        // list is checked once, after the helper has finished.
        fake::FakeDialogs dialogs;
        sockettest::SceneHelper helper({scene, tcp ? "tcp" : "udp"});
        // The step number is used only in the failure message, so a mismatch says which change of
        // the scene it followed.
        for (int step = 1;; ++step) {
            const std::optional<QByteArray> line = helper.nextLine();
            // An empty optional means the helper ended or failed before writing "end". The test
            // then fails with the helper's own error output.
            QVERIFY2(line, qPrintable("the scene stopped: " + helper.errors()));
            if (*line == "end")
                break;
            QThread::msleep(SettleMs);
            for (const Check& check : ParseStep(*line)) {
                const std::set<std::uint32_t> listed = sockettest::ListedHolders(tcp, check.port);
                QVERIFY2(listed == check.holders,
                         qPrintable(QStringLiteral("step %1, port %2: listed %3, held by %4")
                                        .arg(step)
                                        .arg(check.port)
                                        .arg(sockettest::PidText(listed), sockettest::PidText(check.holders))));
            }
            // Only after every port of the step has been checked may the helper make its next
            // change.
            helper.goOn();
        }
        // The scene must also end cleanly after "end". A helper that failed at its exit fails the
        // test even when every step matched.
        QVERIFY2(helper.finish(), qPrintable(helper.errors()));
        QVERIFY(dialogs.shown.isEmpty());  // the TCP lookup would show its errors
    }
};

QTEST_MAIN(SocketHoldersTest)
#include "tst_socket_holders.moc"
