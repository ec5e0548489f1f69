// The scan that fills the window: profiles, rows, their order and its failures,
// against a scripted system.

#include <QtTest>

#include "formPortKontrol.h"
#include "support/ScriptedSystem.h"
#include "toolkit/Forms.h"

using namespace platform;
using fake::TcpRow;
using fake::UdpRow;

namespace {

// Each test builds its own Fixture: the scripted base holds the socket tables, the process
// entries, the lookup counters and the record of shown dialogs. C++ constructs that base before
// the window member and destroys it after, so the scripted system outlives the window.
struct Fixture : fake::ScriptedSystem {
    TfrmPortKontrol window;

    // Runs exactly one scan per call and returns what KullanilanPortVar returns. In these tests
    // that is true when at least one row was listed, and false when no profile is selected (index
    // -1) or no listed port is held. Blocking signals keeps the index change from starting a scan
    // of its own, which would double the lookup counts.
    bool scan(int itemIndex)
    {
        window.RadioGroup1->blockSignals(true);  // the scan under test is the only one
        window.RadioGroup1->SetItemIndex(itemIndex);
        // Signals are unblocked again so later selections made through the radio group still reach
        // the window.
        window.RadioGroup1->blockSignals(false);
        return window.KullanilanPortVar();
    }

    QStringList memoLines() const
    {
        const QString text = window.Memo1->toPlainText();
        // QString::split on an empty text gives one empty string, so an empty memo is returned as
        // an empty list instead.
        return text.isEmpty() ? QStringList() : text.split(u'\n');
    }

    // Reads every top-level row as five cells: port, protocol, process id, program name and
    // program folder, in that order (see the expected row in
    // aRowNamesItsProcessAndSplitsItsProgramPath).
    QList<QStringList> rows() const
    {
        QList<QStringList> result;
        for (int i = 0; i < window.ListView1->topLevelItemCount(); ++i) {
            const QTreeWidgetItem* row = window.ListView1->topLevelItem(i);
            QStringList cells;
            for (int column = 0; column < 5; ++column)
                cells << row->text(column);
            result << cells;
        }
        return result;
    }

    // Takes one cell of each row, so index must lie in 0..4.
    QStringList column(int index) const
    {
        QStringList cells;
        for (const QStringList& row : rows())
            cells << row[index];
        return cells;
    }

};

}  // namespace

class PortScanTest : public QObject {
    Q_OBJECT

private slots:
    // The title is set once for all tests because the error box expected in
    // aTcpLookupErrorIsShownInThePlainBoxUnderTheTitle carries it as its caption.
    void initTestCase() { toolkit::Application().Title = u"QXPort"; }

    // One row per profile index 0..6. ports is the expected port column top to bottom, and lines
    // is the memo text the profile writes.
    void eachProfileShowsItsLinesAndItsPortsInOrder_data()
    {
        QTest::addColumn<int>("index");
        QTest::addColumn<QStringList>("ports");  // of the rows, TCP first
        QTest::addColumn<QStringList>("lines");
        QTest::newRow("Corvalis")
            << 0
            << QStringList{"1024", "1025", "16060", "16061", "16062", "1033", "16082", "1035", "1027", "17030", "17031"}
            << QStringList{"Uygulama: Corvalis.exe", "TCP Portlar: 1024",
                           "UDP Portlar: 1025,16060,16061,16062,1033,16082,1035,1027,17030,17031"};
        QTest::newRow("Pimsel") << 1 << QStringList{"16072", "40410", "40411", "40412"}
                                << QStringList{"Uygulama: Pimsel.exe",
                                               "UDP Portlar: 16072 UDP <--> QXPort: 16082 UDP",
                                               "UDP Portlar: 40410,40411,40412 UDP (<Hemen Gönder> işlem portu)"};
        QTest::newRow("Oblavo") << 2 << QStringList{"16072", "40400", "40401", "40402"}
                                << QStringList{"Uygulama: Oblavo.exe",
                                               "UDP Portlar: 16072 UDP <--> QXPort: 16082 UDP (Bağlantı)",
                                               "UDP Portlar: 40400,40401,40402 UDP (<Hemen Gönder> işlem portu)"};
        QTest::newRow("Quenlor") << 3 << QStringList{"16072"}
                                 << QStringList{"Uygulama: Quenlor.exe",
                                                "UDP Portlar: 16072 UDP <--> QXPort: 16082 UDP"};
        QTest::newRow("Zendra") << 4 << QStringList{"1024", "16052", "16051", "16050", "1026"}
                                << QStringList{"Uygulama: Zendra.exe",
                                               "TCP Portlar: 1024 TCP (Client TCP Port) <--> QXPort: 1024 TCP",
                                               "UDP Portlar: 16052 UDP <--> QXPort: 16062 UDP (1. Öncelik)",
                                               "UDP Portlar: 16051 UDP <--> QXPort: 16061 UDP (2. Öncelik)",
                                               "UDP Portlar: 16050 UDP <--> QXPort: 16060 UDP (3. Öncelik)",
                                               "UDP Portlar:  1026 UDP <--> QXPort:  1025 UDP (4. Öncelik)"};
        QTest::newRow("Brisvand") << 5 << QStringList{"1034"}
                                  << QStringList{"Uygulama: Brisvand.exe",
                                                 "UDP Portlar: 1034 UDP <--> QXPort: 1033 UDP"};
        QTest::newRow("Telmora") << 6 << QStringList{"1036"}
                                 << QStringList{"Uygulama: Telmora.exe",
                                                "UDP Portlar: 1036 UDP <--> QXPort: 1035 UDP"};
    }
    void eachProfileShowsItsLinesAndItsPortsInOrder()
    {
        QFETCH(int, index);
        QFETCH(QStringList, ports);
        QFETCH(QStringList, lines);
        Fixture f;
        // Every port of every profile is held, TCP and UDP alike, in reverse order.
        const QList<std::uint16_t> all = {1024, 1025, 1026, 1027, 1033, 1034, 1035, 1036, 16050, 16051,
                                          16052, 16060, 16061, 16062, 16072, 16082, 17030, 17031, 40400,
                                          40401, 40402, 40410, 40411, 40412};
        // The tables are filled in the opposite order to every profile's list, so rows coming out
        // in profile order show that the order comes from the profile, not the system table. Each
        // port has one TCP owner (id 10) and one UDP owner (id 20).
        for (auto port = all.rbegin(); port != all.rend(); ++port) {
            f.system.tcpRows.push_back(TcpRow("0.0.0.0", *port, 10));
            f.system.udpRows.push_back(UdpRow("0.0.0.0", *port, 20));
        }
        QVERIFY(f.scan(index));
        QCOMPARE(f.memoLines(), lines);
        QCOMPARE(f.column(0), ports);
        // Only Corvalis (0) and Zendra (4) list a TCP port, 1024, so they get one TCP row and the
        // others none.
        const qsizetype tcpRows = f.column(1).count(QStringLiteral("TCP"));
        QCOMPARE(tcpRows, qsizetype(index == 0 || index == 4 ? 1 : 0));
        // The remaining cells must all read UDP, which proves the TCP rows come before every UDP
        // row.
        QCOMPARE(f.column(1).mid(tcpRows), QStringList(ports.size() - tcpRows, QStringLiteral("UDP")));
        // One lookup per port; none for an empty TCP list.
        QCOMPARE(f.system.tcpLookups(), int(tcpRows));
        // Corvalis, for example, lists 11 ports (1 TCP and 10 UDP), so 11 lookups are expected in
        // all.
        QCOMPARE(f.system.tcpLookups() + f.system.udpLookups(), int(ports.size()));
    }

    // A first scan fills memo and list, so the empty results after scanning with no selection show
    // that both were cleared.
    void noSelectionShowsNothingAndLooksNothingUp()
    {
        Fixture f;
        f.system.udpRows = {UdpRow("0.0.0.0", 16072, 20)};
        QVERIFY(f.scan(3));
        QVERIFY(!f.scan(-1));
        QVERIFY(f.memoLines().isEmpty());
        QCOMPARE(f.window.ListView1->topLevelItemCount(), 0);
        QCOMPARE(f.system.udpLookups(), 1);  // only the first scan's
    }

    // Folders keep their trailing slash: "/x" splits into "x" and "/". A process without a known
    // path gets empty name and folder cells, and the largest 32-bit id is shown unsigned.
    void aRowNamesItsProcessAndSplitsItsProgramPath_data()
    {
        QTest::addColumn<uint>("pid");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("folder");
        QTest::newRow("full path") << 4711u << "/usr/local/bin/holder" << "holder" << "/usr/local/bin/";
        QTest::newRow("turkish folder") << 12u << QString::fromUtf8("/tmp/Ağ Araçları ÇŞ/tutucu İş")
                                        << QString::fromUtf8("tutucu İş") << QString::fromUtf8("/tmp/Ağ Araçları ÇŞ/");
        QTest::newRow("no path") << 13u << "" << "" << "";
        QTest::newRow("largest id") << 4294967295u << "/x" << "x" << "/";
        QTest::newRow("id 0") << 0u << "" << "" << "";
    }
    void aRowNamesItsProcessAndSplitsItsProgramPath()
    {
        QFETCH(uint, pid);
        QFETCH(QString, path);
        QFETCH(QString, name);
        QFETCH(QString, folder);
        Fixture f;
        // Only ids with a path get a process entry, so "no path" and "id 0" have no program to
        // look up.
        if (!path.isEmpty())
            f.system.processes[pid] = {path.toStdU16String()};
        f.system.udpRows = {UdpRow("127.0.0.1", 16072, pid)};
        QVERIFY(f.scan(3));
        QCOMPARE(f.rows(), (QList<QStringList>{{"16072", "UDP", QString::number(pid), name, folder}}));
    }

    // Profile 4 lists TCP 1024 and UDP 16052, 16051, 16050, 1026. Both sockets of 1024 belong to
    // id 7, yet each gets its own row. The two 16052 sockets keep table order (8, then 9). 16051
    // and 16050 are held by nobody and get no row. Ids 8 and 9 have no process entry, so their
    // name cells stay empty.
    void socketsOfOnePortGiveOneRowEachInLookupOrder()
    {
        Fixture f;
        f.system.processes[7] = {u"/bin/seven"};
        f.system.tcpRows = {TcpRow("127.0.0.1", 1024, 7, MIB_TCP_STATE_ESTAB, "127.0.0.1", 40000),
                            TcpRow("0.0.0.0", 1024, 7)};
        f.system.udpRows = {UdpRow("127.0.0.2", 16052, 8), UdpRow("127.0.0.1", 16052, 9),
                            UdpRow("0.0.0.0", 1026, 8)};
        QVERIFY(f.scan(4));
        QCOMPARE(f.column(0), (QStringList{"1024", "1024", "16052", "16052", "1026"}));
        QCOMPARE(f.column(2), (QStringList{"7", "7", "8", "9", "8"}));
        QCOMPARE(f.column(3), (QStringList{"seven", "seven", "", "", ""}));
    }

    // Profile 1 lists 16072 and 40410..40412. 16072 is not held either, so only the two 40410
    // sockets give rows.
    void aPortWithoutOwnersAfterOneWithOwnersGetsNoRow()
    {
        Fixture f;
        // 40410 is held twice; 40411 and 40412 by nobody, though the list keeps 40410's items.
        f.system.udpRows = {UdpRow("0.0.0.0", 40410, 5), UdpRow("127.0.0.1", 40410, 6)};
        QVERIFY(f.scan(1));
        QCOMPARE(f.column(0), (QStringList{"40410", "40410"}));
    }

    // The first scan lists id 5 and its row is selected. The second scan must list ids 6 and 7
    // only, with nothing selected. The third scan, with no held port, must return false and empty
    // the list.
    void aSecondScanReplacesLinesAndRowsAndLeavesNothingSelected()
    {
        Fixture f;
        f.system.udpRows = {UdpRow("0.0.0.0", 16072, 5)};
        QVERIFY(f.scan(3));
        f.window.ListView1->topLevelItem(0)->setSelected(true);
        f.system.udpRows = {UdpRow("0.0.0.0", 16072, 6), UdpRow("0.0.0.1", 16072, 7)};
        QVERIFY(f.window.KullanilanPortVar());
        QCOMPARE(f.memoLines().size(), 2);
        QCOMPARE(f.column(2), (QStringList{"6", "7"}));
        QVERIFY(f.window.ListView1->selectedItems().isEmpty());
        f.system.udpRows.clear();
        QVERIFY(!f.window.KullanilanPortVar());
        QCOMPARE(f.window.ListView1->topLevelItemCount(), 0);
    }

    // A failing size answer for the TCP table is passed over silently: no dialog appears, and the
    // UDP lookups still run and list their row.
    void aFailingTcpLookupStillShowsTheUdpRows()
    {
        Fixture f;
        f.system.tcpRows = {TcpRow("0.0.0.0", 1024, 5)};
        f.system.tcpSizeAnswer = ERROR_GEN_FAILURE;
        f.system.udpRows = {UdpRow("0.0.0.0", 16050, 6)};
        QVERIFY(f.scan(4));
        QCOMPARE(f.rows(), (QList<QStringList>{{"16050", "UDP", "6", "", ""}}));
        QVERIFY(f.dialogs.shown.isEmpty());
    }

    // Unlike a failing answer code, an exception thrown by the TCP table call is reported in a
    // message box, and the scan still goes on to list the UDP row.
    void aTcpLookupErrorIsShownInThePlainBoxUnderTheTitle()
    {
        Fixture f;
        f.system.tcpRows = {TcpRow("0.0.0.0", 1024, 5)};
        f.system.onTcpTableCall = [] { throw std::bad_alloc(); };
        f.system.udpRows = {UdpRow("0.0.0.0", 16050, 6)};
        QVERIFY(f.scan(4));
        QCOMPARE(f.column(1), QStringList{"UDP"});
        QCOMPARE(f.dialogs.shown.size(), 1);
        QCOMPARE(f.dialogs.shown[0].kind, QStringLiteral("message"));
        QCOMPARE(f.dialogs.shown[0].caption, QStringLiteral("QXPort"));
        QCOMPARE(f.dialogs.shown[0].text, QStringLiteral("Exception: EOutOfMemory: Out of memory"));
    }

    // An exception from the UDP table leaves the scan. The six Zendra memo lines and the TCP row
    // were written before it, and both port lists are released anyway.
    void aFailingUdpLookupEndsTheScanWithWhatItHadShown()
    {
        Fixture f;
        f.system.tcpRows = {TcpRow("0.0.0.0", 1024, 5)};
        f.system.udpRows = {UdpRow("0.0.0.0", 16052, 6)};
        f.system.onUdpTableCall = [] { throw std::bad_alloc(); };
        QVERIFY_THROWS_EXCEPTION(std::bad_alloc, f.scan(4));
        QCOMPARE(f.memoLines().size(), 6);
        QCOMPARE(f.column(1), QStringList{"TCP"});
        QVERIFY(!f.window.TcpPorts);  // released on the way out
        QVERIFY(!f.window.UdpPorts);
    }
};

// QTEST_MAIN rather than the GUI-less form, since the window's widgets need a widget application.
QTEST_MAIN(PortScanTest)
#include "tst_port_scan.moc"
