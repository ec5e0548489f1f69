// Lookups while sockets on other ports come and go by the thousand each
// second, so that the tables change size under every lookup: the steady
// holders of a watched port are listed by each lookup, and no one else.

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
};

QTEST_MAIN(SocketChurnTest)
#include "tst_socket_churn.moc"
