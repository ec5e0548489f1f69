// Lookups while sockets on other ports come and go by the thousand each
// second, so that the tables change size under every lookup: the steady
// holders of a watched port are listed by each lookup, and no one else. And
// lookups while the holder of a watched socket moves it from one descriptor
// to another all the time, on a quiet machine and on one that is busy on
// every core.

#include <QtTest>

#include <sys/resource.h>

#include <algorithm>
#include <memory>

#include "support/FakeDialogs.h"
#include "support/SceneHelper.h"
#include "support/SocketChildren.h"
#include "sys/TcpMenSet.h"
#include "toolkit/Forms.h"

namespace {

constexpr int Lookups = 300;
constexpr int MostMs = 12000;  // bounds the run on a slow machine; no goal
// Set for the run of the lookups inside a pid namespace of its own.
constexpr char WrappedRunVariable[] = "QXPORT_CHURN_WRAPPED_IDS";

sockettest::UniqueFd Watched(bool tcp, const char* address, std::uint16_t port = 0)
{
    return tcp ? sockettest::Listener(address, port) : sockettest::BoundIpv4(SOCK_DGRAM, address, port);
}

// A watched socket on a port of 127.0.0.1 below the system's range of
// ephemeral ports, which no client of the machine can then take, and which
// only this process holds: so no row on that port is another's.
sockettest::UniqueFd WatchedAlone(bool tcp)
{
    const std::set<std::uint32_t> self{static_cast<std::uint32_t>(::getpid())};
    for (int attempt = 0; attempt < 200; ++attempt) {
        const auto port = static_cast<std::uint16_t>(20000 + (::getpid() + attempt * 37) % 10000);
        sockettest::UniqueFd watched = Watched(tcp, "127.0.0.1", port);
        if (watched && sockettest::ListedHolders(tcp, port) == self)
            return watched;
    }
    return sockettest::UniqueFd();
}

// In a child: a table of about that many descriptors.
bool FillTable(int descriptors)
{
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_max < rlim_t(descriptors + 64))
        return false;
    limit.rlim_cur = rlim_t(descriptors + 64);
    const int null = ::open("/dev/null", O_RDONLY);
    if (::setrlimit(RLIMIT_NOFILE, &limit) != 0 || null < 0)
        return false;
    for (int i = 1; i < descriptors; ++i)
        if (::dup(null) < 0)
            return false;
    return true;
}

// In a child: a thread that moves the socket to the lowest free number and
// closes the old one, once every interval.
void MoveAllTheTime(int socket, std::chrono::milliseconds interval)
{
    std::thread([socket, interval]() mutable {
        for (;;) {
            const int moved = ::dup(socket);
            if (moved < 0)
                ::_exit(1);
            ::close(socket);
            socket = moved;
            std::this_thread::sleep_for(interval);
        }
    }).detach();
}

// In a child: a thread that starts the next one and ends, one after
// another, so that the oldest thread but the first is always ending.
void PassOnForever()
{
    std::thread(PassOnForever).detach();
}

// Children that keep every core of the machine busy until they are let go.
class BusyCores {
public:
    BusyCores()
    {
        for (unsigned core = 0; core < std::max(1u, std::thread::hardware_concurrency()); ++core)
            spinners_.push_back(std::make_unique<sockettest::Child>([] {
                std::thread([] {
                    std::atomic<std::uint64_t> turns = 0;
                    for (;;)
                        turns.fetch_add(1, std::memory_order_relaxed);
                }).detach();
                return true;
            }));
    }
    bool ready() const
    {
        return std::ranges::all_of(spinners_, [](const auto& spinner) { return spinner->ready(); });
    }

private:
    std::vector<std::unique_ptr<sockettest::Child>> spinners_;
};

// Whether a system tool run now names the process among the port's holders:
// ss and fuser, as a person would ask them.
bool SsNames(bool tcp, std::uint16_t port, pid_t pid)
{
    QProcess ss;
    ss.start("ss", {"-Hanp", tcp ? "-t" : "-u", "sport", "=", QString(":%1").arg(port)});
    return ss.waitForFinished(30000) && ss.readAllStandardOutput().contains(QString("pid=%1,").arg(pid).toLatin1());
}

bool FuserNames(bool tcp, std::uint16_t port, pid_t pid)
{
    QProcess fuser;
    fuser.start("fuser", {"-n", tcp ? "tcp" : "udp", QString::number(port)});
    if (!fuser.waitForFinished(30000))
        return false;
    return fuser.readAllStandardOutput().split(' ').contains(QByteArray::number(pid));
}

QString LoadAverage()
{
    QFile loadavg("/proc/loadavg");
    return loadavg.open(QIODevice::ReadOnly) ? QString::fromLatin1(loadavg.readLine()).section(u' ', 0, 2) : QString();
}

}  // namespace

class SocketChurnTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        toolkit::Application().Title = u"QXPort";
        InitializeTcpMenSet();
    }
    void cleanupTestCase() { FinalizeTcpMenSet(); }

    void steadyHoldersAreListedByEveryLookup_data()
    {
        QTest::addColumn<bool>("tcp");
        QTest::newRow("UDP") << false;
        QTest::newRow("TCP") << true;
    }
    void steadyHoldersAreListedByEveryLookup()
    {
        QFETCH(bool, tcp);
        fake::FakeDialogs dialogs;
        // This process and a child hold one socket; a second child holds the
        // port on another address. The sharing child's threads end all the
        // time, as this process's do while it looks.
        const sockettest::UniqueFd shared = Watched(tcp, "127.0.0.1");
        QVERIFY(shared);
        const std::uint16_t port = sockettest::LocalPort(shared.get());
        sockettest::Child sharing([] {
            PassOnForever();
            return true;
        }, {}, {shared.get()});
        sockettest::Child other([tcp, port] { return Watched(tcp, "127.0.0.2", port).release() >= 0; });
        QVERIFY(sharing.ready());
        if (!other.ready())
            QSKIP("the port is taken on 127.0.0.2 on this machine");
        const std::set<std::uint32_t> holders{static_cast<std::uint32_t>(::getpid()),
                                              static_cast<std::uint32_t>(sharing.pid()),
                                              static_cast<std::uint32_t>(other.pid())};

        sockettest::SceneHelper churn({"churn"});
        QCOMPARE(churn.nextLine(), std::optional<QByteArray>("ready"));
        QThread::msleep(150);
        int made = 0, missed = 0, foreign = 0, empty = 0;
        std::set<std::uint32_t> lastMissed;
        for (QDeadlineTimer bound(MostMs); made < Lookups && !bound.hasExpired(); ++made) {
            const std::set<std::uint32_t> listed = sockettest::ListedHolders(tcp, port);
            if (!std::includes(listed.begin(), listed.end(), holders.begin(), holders.end())) {
                ++missed;
                lastMissed = listed;
            }
            foreign += !std::includes(holders.begin(), holders.end(), listed.begin(), listed.end());
            empty += listed.empty();
        }
        // The churn ran to the end: it stops at its first refused socket call.
        QVERIFY2(churn.finish(), qPrintable(churn.errors()));
        QVERIFY2(missed == 0 && foreign == 0,
                 qPrintable(QStringLiteral("of %1 lookups, %2 missed a holder (%3 listed none, last %4 of %5) and %6 named another process")
                                .arg(made)
                                .arg(missed)
                                .arg(empty)
                                .arg(sockettest::PidText(lastMissed), sockettest::PidText(holders))
                                .arg(foreign)));
        QVERIFY(dialogs.shown.isEmpty());
    }

    // The same lookups where thread ids wrap: this process and the sharing
    // child start just below the highest id, so their threads get lower ids
    // than they have, and the lowest of them is often one that is ending.
    // Run again in a pid namespace of its own, with its own /proc and
    // network.
    void steadyHoldersAreListedWhileThreadIdsWrap()
    {
        if (qEnvironmentVariableIsSet(WrappedRunVariable))
            QSKIP("this is the run inside the namespace");
        QProcess run;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QString::fromLatin1(WrappedRunVariable), QStringLiteral("1"));
        run.setProcessEnvironment(environment);
        run.setProcessChannelMode(QProcess::MergedChannels);
        // The shell is the namespace's first process; the test, its child,
        // takes the id after the one written.
        run.start("unshare", {"--pid", "--fork", "--mount-proc", "--net", "sh", "-c",
                              "ip link set lo up && echo $(( $(cat /proc/sys/kernel/pid_max) - 64 )) "
                              "> /proc/sys/kernel/ns_last_pid && \"$0\" steadyHoldersAreListedByEveryLookup",
                              QCoreApplication::applicationFilePath()});
        if (!run.waitForStarted(10000))
            QSKIP("unshare is not at hand");
        QVERIFY(run.waitForFinished(4 * MostMs));
        const QByteArray output = run.readAll();
        if (run.exitCode() != 0 && !output.contains("Start testing"))
            QSKIP(qPrintable("no pid namespace with ids of its own here: " + output.trimmed()));
        QVERIFY2(run.exitStatus() == QProcess::NormalExit && run.exitCode() == 0, output.constData());
    }

    void aSocketThatKeepsMovingIsListedWithItsHolderByEveryLookup_data()
    {
        QTest::addColumn<bool>("tcp");
        QTest::newRow("UDP") << false;
        QTest::newRow("TCP") << true;
    }
    void aSocketThatKeepsMovingIsListedWithItsHolderByEveryLookup()
    {
        QFETCH(bool, tcp);
        fake::FakeDialogs dialogs;
        sockettest::UniqueFd watched = WatchedAlone(tcp);
        if (!watched)
            QSKIP("found no port below the ephemeral range that this process alone could hold");
        const std::uint16_t port = sockettest::LocalPort(watched.get());
        const int fd = watched.get();
        sockettest::Child mover([fd] {
            if (!FillTable(1000))
                return false;
            MoveAllTheTime(fd, std::chrono::milliseconds(1));
            return true;
        }, {}, {fd});
        QVERIFY(mover.ready());
        watched = sockettest::UniqueFd();  // the mover alone holds it now
        const std::set<std::uint32_t> holder{static_cast<std::uint32_t>(mover.pid())};
        QThread::msleep(150);
        int made = 0, wrong = 0;
        std::set<std::uint32_t> lastWrong;
        for (QDeadlineTimer bound(MostMs); made < Lookups && !bound.hasExpired(); ++made) {
            const std::set<std::uint32_t> listed = sockettest::ListedHolders(tcp, port);
            if (listed != holder) {
                ++wrong;
                lastWrong = listed;
            }
        }
        QVERIFY(::kill(mover.pid(), 0) == 0);  // it kept moving to the end
        QVERIFY2(wrong == 0, qPrintable(QStringLiteral("of %1 lookups, %2 did not list the mover alone (last: %3)")
                                            .arg(made)
                                            .arg(wrong)
                                            .arg(sockettest::PidText(lastWrong))));
        QVERIFY(dialogs.shown.isEmpty());
    }

    // Once a lookup has named the holder, no lookup shows the port free while
    // the holder lives and keeps the socket, however it moves it: not even
    // when reads of its table miss the socket, on a machine that is busy on
    // every core, with sockets coming and going beside it and lookups of
    // both tables, as a scan makes them. ss and fuser are asked in the same
    // run, to show what they make of it.
    void aMovingSocketIsNeverShownFreeOnABusyMachine_data()
    {
        QTest::addColumn<bool>("tcp");
        QTest::addColumn<int>("descriptors");
        QTest::addColumn<int>("intervalMs");
        for (const auto& [name, tcp] : {std::pair("UDP", false), std::pair("TCP", true)}) {
            const QByteArray protocol(name);
            QTest::newRow(protocol + ", 19,900 descriptors, a move every 10 ms") << tcp << 19900 << 10;
            QTest::newRow(protocol + ", 1,000 descriptors, a move every 1 ms") << tcp << 1000 << 1;
        }
    }
    void aMovingSocketIsNeverShownFreeOnABusyMachine()
    {
        QFETCH(bool, tcp);
        QFETCH(int, descriptors);
        QFETCH(int, intervalMs);
        constexpr int Looks = 40, ToolLooks = 10;
        fake::FakeDialogs dialogs;
        sockettest::UniqueFd watched = WatchedAlone(tcp);
        if (!watched)
            QSKIP("found no port below the ephemeral range that this process alone could hold");
        const std::uint16_t port = sockettest::LocalPort(watched.get());
        const int fd = watched.get();
        sockettest::Child mover([descriptors] { return FillTable(descriptors); },
                                [fd, intervalMs] {
                                    MoveAllTheTime(fd, std::chrono::milliseconds(intervalMs));
                                    return true;
                                },
                                {fd});
        if (!mover.ready())
            QSKIP("this machine lets no process hold that many descriptors");
        watched = sockettest::UniqueFd();  // the mover alone holds it now
        const std::set<std::uint32_t> holder{static_cast<std::uint32_t>(mover.pid())};
        // While it waits, its table stands still: a lookup names it.
        QCOMPARE(sockettest::ListedHolders(tcp, port), holder);
        QVERIFY(mover.Command());
        BusyCores busy;
        QVERIFY(busy.ready());
        // Sockets come and go beside it, as on a machine in use.
        sockettest::SceneHelper churn({"churn"});
        QCOMPARE(churn.nextLine(), std::optional<QByteArray>("ready"));
        int wrong = 0, free = 0, ssFree = 0, fuserFree = 0;
        std::set<std::uint32_t> lastWrong;
        auto next = std::chrono::steady_clock::now();
        for (int look = 0; look < Looks; ++look) {
            std::this_thread::sleep_until(next);
            next = std::chrono::steady_clock::now() + std::chrono::milliseconds(100);
            // As a scan looks: the other protocol's table, then this one's.
            sockettest::ListedHolders(!tcp, port);
            const std::set<std::uint32_t> listed = sockettest::ListedHolders(tcp, port);
            if (listed != holder) {
                ++wrong;
                free += std::ranges::all_of(listed, [](std::uint32_t pid) { return pid == 0; });
                lastWrong = listed;
            }
            if (look % (Looks / ToolLooks) == 0) {
                ssFree += !SsNames(tcp, port, mover.pid());
                fuserFree += !FuserNames(tcp, port, mover.pid());
            }
        }
        QVERIFY(::kill(mover.pid(), 0) == 0);  // it kept moving to the end
        qInfo("load average %s; of %d lookups %d showed the port free; ss missed the holder in %d of %d, fuser in %d of %d",
              qPrintable(LoadAverage()), Looks, free, ssFree, ToolLooks, fuserFree, ToolLooks);
        QVERIFY2(wrong == 0, qPrintable(QStringLiteral("of %1 lookups, %2 did not list the mover alone, %3 showed the port free (last: %4)")
                                            .arg(Looks)
                                            .arg(wrong)
                                            .arg(free)
                                            .arg(sockettest::PidText(lastWrong))));
        QVERIFY(dialogs.shown.isEmpty());
    }
};

QTEST_MAIN(SocketChurnTest)
#include "tst_socket_churn.moc"
