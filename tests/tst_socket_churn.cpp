// Lookups while sockets on other ports come and go by the thousand each
// second, so that the tables change size under every lookup: the steady
// holders of a watched port are listed by each lookup, and no one else. And
// lookups while the holder of a watched socket moves it from one descriptor
// to another all the time.

#include <QtTest>

#include "support/FakeDialogs.h"
#include "support/SceneHelper.h"
#include "support/SocketChildren.h"
#include "sys/TcpMenSet.h"
#include "toolkit/Forms.h"

namespace {

constexpr int Lookups = 300;
constexpr int MostMs = 12000;  // bounds the run on a slow machine; no goal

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

// In a child: a table of some 1,000 descriptors, and a thread that moves the
// socket to the lowest free number and closes the old one, every millisecond.
bool MoveAllTheTime(int socket)
{
    constexpr int Descriptors = 1000;
    const int null = ::open("/dev/null", O_RDONLY);
    for (int i = 1; i < Descriptors; ++i)
        if (::dup(null) < 0)
            return false;
    std::thread([socket]() mutable {
        for (;;) {
            const int moved = ::dup(socket);
            if (moved < 0)
                ::_exit(1);
            ::close(socket);
            socket = moved;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }).detach();
    return true;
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
        // port on another address.
        const sockettest::UniqueFd shared = Watched(tcp, "127.0.0.1");
        QVERIFY(shared);
        const std::uint16_t port = sockettest::LocalPort(shared.get());
        sockettest::Child sharing([] { return true; }, {}, {shared.get()});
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
        for (QDeadlineTimer bound(MostMs); made < Lookups && !bound.hasExpired(); ++made) {
            const std::set<std::uint32_t> listed = sockettest::ListedHolders(tcp, port);
            missed += !std::includes(listed.begin(), listed.end(), holders.begin(), holders.end());
            foreign += !std::includes(holders.begin(), holders.end(), listed.begin(), listed.end());
            empty += listed.empty();
        }
        // The churn ran to the end: it stops at its first refused socket call.
        QVERIFY2(churn.finish(), qPrintable(churn.errors()));
        QVERIFY2(missed == 0 && foreign == 0,
                 qPrintable(QStringLiteral("of %1 lookups, %2 missed a holder (%3 listed none) and %4 named another process")
                                .arg(made)
                                .arg(missed)
                                .arg(empty)
                                .arg(foreign)));
        QVERIFY(dialogs.shown.isEmpty());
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
        sockettest::Child mover([fd] { return MoveAllTheTime(fd); }, {}, {fd});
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
};

QTEST_MAIN(SocketChurnTest)
#include "tst_socket_churn.moc"
