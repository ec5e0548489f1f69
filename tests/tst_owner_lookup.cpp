// The socket owner lookups and the program path routes, against a scripted system.

#include <QtTest>

#include "support/ScriptedSystem.h"
#include "platform/WinApi.h"
#include "sys/TcpMenSet.h"
#include "toolkit/Forms.h"
#include "toolkit/SysUtils.h"

using namespace platform;
using fake::TcpRow;
using fake::UdpRow;

namespace {

// A system with three processes, major version 10.
struct Fixture : fake::ScriptedSystem {
    // Only pids 100, 200 and 300 are scripted as processes. Any other pid that a row names, such
    // as 0 or 999, has no process behind it.
    Fixture()
    {
        system.processes[100] = {u"/usr/bin/alpha"};
        system.processes[200] = {u"/usr/sbin/beta"};
        system.processes[300] = {u"/opt/gamma"};
    }

    // The path route is fixed when the lookups are set up. The version must therefore be changed
    // between finalizing and initializing again, or the old route stays in force.
    void restartWithVersion(DWORD major)
    {
        FinalizeTcpMenSet();
        system.majorVersion = major;
        InitializeTcpMenSet();
    }
};

// Only the first Count items are read, so stale entries kept in Items beyond Count are left out.
// The auto parameter accepts both the TCP and the UDP list types.
std::vector<DWORD> pidsOf(const auto& list)
{
    std::vector<DWORD> pids;
    for (std::int32_t i = 0; i < list.Count; ++i)
        pids.push_back(list.Items[static_cast<std::size_t>(i)].ProcessId);
    return pids;
}

}  // namespace

class OwnerLookupTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { toolkit::Application().Title = QStringLiteral("QXPort"); }

    void tcpLookupFillsOneItemPerSocketOnTheLocalPort()
    {
        // The fixture leaves tcpRows and udpRows at whatever the scripted system starts with, and
        // each test sets the rows it needs.
        Fixture f;
        // Only rows whose local port is 1024 match. The fourth row uses 1024 only as its remote
        // port, and the fifth is on 1025.
        f.system.tcpRows = {
            TcpRow("127.0.0.1", 1024, 100, MIB_TCP_STATE_ESTAB, "127.0.0.1", 50000),
            TcpRow("0.0.0.0", 1024, 100),
            TcpRow("10.0.0.5", 1024, 200, MIB_TCP_STATE_ESTAB, "10.0.0.9", 443),
            TcpRow("127.0.0.1", 50000, 300, MIB_TCP_STATE_ESTAB, "127.0.0.1", 1024),  // remote 1024 only
            TcpRow("127.0.0.1", 1025, 300),
        };
        TCP_PROGRAM_LISTE_TYPE list;
        QVERIFY(GetTcpPortOwners(1024, list));
        // The lookup asks for the sorted table and keeps its order.
        QCOMPARE(pidsOf(list), (std::vector<DWORD>{100, 200, 100}));
        // Items is resized to Count on success.
        QCOMPARE(list.Items.size(), std::size_t(3));
        QCOMPARE(list.Items[0].LocalAddress, std::string("0.0.0.0"));
        QCOMPARE(list.Items[1].LocalAddress, std::string("10.0.0.5"));
        QCOMPARE(list.Items[1].RemoteAddress, std::string("10.0.0.9"));
        QCOMPARE(list.Items[1].RemotePort, htons(443));  // as the table holds it
        QCOMPARE(list.Items[2].RemotePort, htons(50000));
        QCOMPARE(list.Items[1].ProgramPath, std::u16string(u"/usr/sbin/beta"));
        // A successful lookup shows no dialog.
        QVERIFY(f.dialogs.shown.isEmpty());
    }

    void tablesAreAskedForThroughTheSizeProtocol()
    {
        Fixture f;
        f.system.tcpRows = {TcpRow("0.0.0.0", 1024, 100)};
        f.system.udpRows = {UdpRow("0.0.0.0", 1025, 100)};
        TCP_PROGRAM_LISTE_TYPE tcp;
        UDP_PROGRAM_LISTE_TYPE udp;
        GetTcpPortOwners(1024, tcp);
        GetUdpPortOwners(1025, udp);
        // Each lookup makes two table calls. The first asks for the size and the second fills the
        // buffer.
        QCOMPARE(f.system.tcpCalls.size(), std::size_t(2));
        const fake::TableCall& tcpSize = f.system.tcpCalls[0];
        const fake::TableCall& tcpTable = f.system.tcpCalls[1];
        QVERIFY(!tcpSize.withBuffer);
        // The size query passes no buffer and a size of 0.
        QCOMPARE(tcpSize.size, DWORD(0));
        QCOMPARE(tcpSize.order, FALSE);
        // The address family is 2, AF_INET, so the calls ask only for IPv4 tables.
        QCOMPARE(tcpSize.af, ULONG(2));
        // In the Win32 API, table class 5 for TCP is TCP_TABLE_OWNER_PID_ALL, and class 1 for UDP
        // is UDP_TABLE_OWNER_PID.
        QCOMPARE(tcpSize.tableClass, ULONG(5));
        QVERIFY(tcpTable.withBuffer);
        // The exact value is checked, not merely a nonzero one.
        QCOMPARE(tcpTable.order, BOOL(-1));  // all bits set
        QCOMPARE(tcpTable.tableClass, ULONG(5));
        QCOMPARE(f.system.udpCalls.size(), std::size_t(2));
        QCOMPARE(f.system.udpCalls[1].order, FALSE);  // the system's own order
        QCOMPARE(f.system.udpCalls[1].tableClass, ULONG(1));
        QCOMPARE(f.system.udpCalls[1].af, ULONG(2));
    }

    void udpLookupKeepsTheSystemsOrder()
    {
        Fixture f;
        f.system.udpRows = {UdpRow("127.0.0.2", 16072, 200), UdpRow("0.0.0.0", 9, 100),
                            UdpRow("127.0.0.1", 16072, 200), UdpRow("127.0.0.1", 16072, 100)};
        UDP_PROGRAM_LISTE_TYPE list;
        QVERIFY(GetUdpPortOwners(16072, list));
        QCOMPARE(pidsOf(list), (std::vector<DWORD>{200, 200, 100}));
        QCOMPARE(list.Items[2].ProgramPath, std::u16string(u"/usr/bin/alpha"));
    }

    void refusedTableCallsGiveNoOwnersAndNoMessage_data()
    {
        QTest::addColumn<bool>("sizeQuery");  // which of the two calls refuses
        // These are Win32 codes. 87 is ERROR_INVALID_PARAMETER, 122 is ERROR_INSUFFICIENT_BUFFER,
        // 31 is ERROR_GEN_FAILURE, and 0 means success.
        QTest::addColumn<uint>("answer");
        // A size query that answers 0 counts as a refusal too, which shows that the lookup expects
        // the size query to answer 122.
        QTest::newRow("size query succeeds") << true << 0u;
        QTest::newRow("size query bad parameter") << true << 87u;
        QTest::newRow("size query fails") << true << 31u;
        QTest::newRow("table grew") << false << 122u;
        QTest::newRow("table call fails") << false << 31u;
    }
    void refusedTableCallsGiveNoOwnersAndNoMessage()
    {
        QFETCH(bool, sizeQuery);
        QFETCH(uint, answer);
        Fixture f;
        f.system.tcpRows = {TcpRow("0.0.0.0", 1024, 100)};
        f.system.udpRows = {UdpRow("0.0.0.0", 1024, 100)};
        (sizeQuery ? f.system.tcpSizeAnswer : f.system.tcpTableAnswer) = answer;
        (sizeQuery ? f.system.udpSizeAnswer : f.system.udpTableAnswer) = answer;
        // The lists start with Count 5, so the test shows that a refusal resets Count even when no
        // row was read.
        TCP_PROGRAM_LISTE_TYPE tcp{5, std::vector<TCP_ProgramType>(5)};
        UDP_PROGRAM_LISTE_TYPE udp{5, std::vector<UDP_ProgramType>(5)};
        QVERIFY(!GetTcpPortOwners(1024, tcp));
        QVERIFY(!GetUdpPortOwners(1024, udp));
        QCOMPARE(tcp.Count, 0);
        QCOMPARE(udp.Count, 0);
        QCOMPARE(tcp.Items.size(), std::size_t(5));  // untouched
        // A refused size query ends the lookup after one call. A refused table call, including one
        // answering 122 because the table grew, ends it after two calls, with no fresh size query.
        QCOMPARE(f.system.tcpCalls.size(), std::size_t(sizeQuery ? 1 : 2));  // no retry
        QVERIFY(f.dialogs.shown.isEmpty());
    }

    void aListIsReusedFromLookupToLookup()
    {
        Fixture f;
        // The TIME_WAIT row on 2000 has pid 0 and no remote end. It is used later to show that
        // every field of a reused item is reset.
        f.system.tcpRows = {TcpRow("0.0.0.0", 1024, 100), TcpRow("127.0.0.1", 1024, 200),
                            TcpRow("127.0.0.2", 1024, 300), TcpRow("127.0.0.9", 2000, 0, MIB_TCP_STATE_TIME_WAIT)};
        TCP_PROGRAM_LISTE_TYPE list;
        QVERIFY(GetTcpPortOwners(1024, list));
        QCOMPARE(list.Count, 3);

        // With no rows on port 3000, the lookup returns false even though the table calls succeed.
        QVERIFY(!GetTcpPortOwners(3000, list));
        QCOMPARE(list.Count, 0);
        QCOMPARE(list.Items.size(), std::size_t(3));  // stale, behind Count

        QVERIFY(GetTcpPortOwners(2000, list));
        QCOMPARE(list.Count, 1);
        // Items shrinks to the new Count. The surviving item is rewritten whole, not merged with
        // the earlier pid-100 entry.
        QCOMPARE(list.Items.size(), std::size_t(1));
        const TCP_ProgramType& item = list.Items[0];
        QCOMPARE(item.ProcessId, DWORD(0));
        QVERIFY(item.ProgramPath.empty());  // nothing of the first lookup survives
        QCOMPARE(item.LocalAddress, std::string("127.0.0.9"));
        QCOMPARE(item.RemoteAddress, std::string("0.0.0.0"));
        QCOMPARE(item.RemotePort, std::uint16_t(0));
    }

    void aPathThatCannotBeHadLeavesTheItemWithAnEmptyPath()
    {
        Fixture f;
        // Pid 200 fails at the open, pid 300 fails at the path query, and pids 0 and 999 have no
        // process. Each of these is a different way of not getting a path.
        f.system.processes[200].openError = ERROR_ACCESS_DENIED;
        f.system.processes[300].queryError = ERROR_GEN_FAILURE;
        f.system.udpRows = {UdpRow("0.0.0.0", 7, 100), UdpRow("0.0.0.1", 7, 200), UdpRow("0.0.0.2", 7, 0),
                            UdpRow("0.0.0.3", 7, 300), UdpRow("0.0.0.4", 7, 999)};
        UDP_PROGRAM_LISTE_TYPE list;
        QVERIFY(GetUdpPortOwners(7, list));
        QCOMPARE(pidsOf(list), (std::vector<DWORD>{100, 200, 0, 300, 999}));
        QCOMPARE(list.Items[0].ProgramPath, std::u16string(u"/usr/bin/alpha"));
        for (std::size_t i = 1; i < 5; ++i)
            QVERIFY2(list.Items[i].ProgramPath.empty(), qPrintable(QString::number(i)));
        // Every handle that was opened is closed again, including the one for pid 300, whose query
        // failed.
        QCOMPARE(f.system.openHandles(), 0);
        // A missing path is silent: it shows no dialog.
        QVERIFY(f.dialogs.shown.isEmpty());
    }

    void modernRouteDoublesTheBufferUntilTheWholePathFits()
    {
        Fixture f;
        // "/" plus 86 repeats of the 7-character "klasör/" gives 603 characters, and adding
        // "program" makes 610. That is too long for 260 and for 520, but it fits in 1040.
        std::u16string longPath = u"/";
        while (longPath.size() < 600)
            longPath += u"klasör/";
        longPath += u"program";
        f.system.processes[100].path = longPath;
        std::u16string path;
        GetProcessImagePath(100, path);
        QCOMPARE(path, longPath);
        // 260, 520, 1040 (fits), then once more with the exact length plus one.
        QCOMPARE(f.system.querySizes,
                 (std::vector<DWORD>{260, 520, 1040, static_cast<DWORD>(longPath.size() + 1)}));
        // The modern route opens the process with limited query access only.
        QCOMPARE(f.system.opened.back(), (std::pair<DWORD, DWORD>{100, PROCESS_QUERY_LIMITED_INFORMATION}));
        QCOMPARE(f.system.openHandles(), 0);
    }

    void pathRoutesFollowTheMajorVersion_data()
    {
        QTest::addColumn<uint>("major");
        QTest::addColumn<bool>("opens");
        QTest::addColumn<uint>("access");
        QTest::addColumn<int>("psapiReferences");
        // Versions 10 and 6 take the modern route, and 5 takes the psapi route with wider access.
        // Version 4 and an unknown version (0) open nothing and leave the path empty.
        QTest::newRow("10") << 10u << true << uint(PROCESS_QUERY_LIMITED_INFORMATION) << 0;
        QTest::newRow("6") << 6u << true << uint(PROCESS_QUERY_LIMITED_INFORMATION) << 0;
        QTest::newRow("5") << 5u << true << uint(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ) << 1;
        QTest::newRow("4") << 4u << false << 0u << 0;
        QTest::newRow("version unknown") << 0u << false << 0u << 0;
    }
    void pathRoutesFollowTheMajorVersion()
    {
        QFETCH(uint, major);
        QFETCH(bool, opens);
        QFETCH(uint, access);
        QFETCH(int, psapiReferences);
        Fixture f;
        f.restartWithVersion(major);
        f.system.tcpRows = {TcpRow("0.0.0.0", 1024, 100), TcpRow("0.0.0.1", 1024, 200)};
        TCP_PROGRAM_LISTE_TYPE list;
        // Three rounds of two lookups each: psapi's reference count of 1 shows that the module is
        // loaded once and kept, not loaded per lookup.
        for (int run = 0; run < 3; ++run) {
            QVERIFY(GetTcpPortOwners(1024, list));
            QCOMPARE(list.Count, 2);
            QCOMPARE(list.Items[1].ProgramPath, opens ? std::u16string(u"/usr/sbin/beta") : std::u16string());
        }
        // opened.empty() must be the opposite of "opens". When processes are opened, the first
        // open also shows which access the route asked for.
        QCOMPARE(f.system.opened.empty(), !opens);
        if (opens)
            QCOMPARE(f.system.opened.front().second, DWORD(access));
        QCOMPARE(f.system.ModuleReferences("psapi.dll"), psapiReferences);  // loaded once, kept
        // Finalizing releases the psapi reference that was kept across lookups.
        FinalizeTcpMenSet();
        QCOMPARE(f.system.ModuleReferences("psapi.dll"), 0);
    }

    void oldRouteReturnsAtMost260Characters()
    {
        Fixture f;
        f.restartWithVersion(5);
        // A 401-character path. The old route gives back only its first 260 characters.
        const std::u16string longPath = u"/" + std::u16string(400, u'x');
        f.system.processes[100].path = longPath;
        std::u16string path;
        GetProcessImagePath(100, path);
        QCOMPARE(path, longPath.substr(0, 260));
        QCOMPARE(f.system.openHandles(), 0);
    }

    void missingPsapiIsTriedAgainOnEveryLookup_data()
    {
        QTest::addColumn<bool>("wholeModule");  // else only its entry is missing
        QTest::newRow("module missing") << true;
        QTest::newRow("entry missing") << false;
    }
    void missingPsapiIsTriedAgainOnEveryLookup()
    {
        QFETCH(bool, wholeModule);
        Fixture f;
        f.restartWithVersion(5);
        if (wholeModule)
            f.system.missingModules.insert("psapi.dll");
        else
            f.system.missingEntries.insert("psapi.dll!GetModuleFileNameExW");
        // A version of 5 takes the psapi route, so a missing module or entry leaves both paths
        // empty.
        f.system.udpRows = {UdpRow("0.0.0.0", 9, 100), UdpRow("0.0.0.0", 9, 200)};
        UDP_PROGRAM_LISTE_TYPE list;
        QVERIFY(GetUdpPortOwners(9, list));
        QCOMPARE(list.Count, 2);
        QVERIFY(list.Items[0].ProgramPath.empty());
        QVERIFY(list.Items[1].ProgramPath.empty());
        // Because the failed resolution unloads psapi, no reference is kept, and no process is
        // opened without the entry.
        QCOMPARE(f.system.ModuleReferences("psapi.dll"), 0);  // a failed resolution unloads it again
        QVERIFY(f.system.opened.empty());

        f.system.missingModules.clear();
        f.system.missingEntries.clear();
        // Once the module and its entry are available again, the very next lookup resolves psapi
        // and keeps one reference.
        QVERIFY(GetUdpPortOwners(9, list));
        QCOMPARE(list.Items[0].ProgramPath, std::u16string(u"/usr/bin/alpha"));
        QCOMPARE(f.system.ModuleReferences("psapi.dll"), 1);
    }

    void modernRouteWithoutItsEntryGivesEmptyPaths()
    {
        Fixture f;
        // Without QueryFullProcessImageNameW, a lookup still succeeds with empty paths, but a
        // direct GetProcessImagePath call throws.
        f.system.missingEntries.insert("kernel32.dll!QueryFullProcessImageNameW");
        f.system.udpRows = {UdpRow("0.0.0.0", 9, 100)};
        UDP_PROGRAM_LISTE_TYPE list;
        QVERIFY(GetUdpPortOwners(9, list));
        QVERIFY(list.Items[0].ProgramPath.empty());
        std::u16string path = u"kept";
        // This first call only shows that EOSError is thrown. The second call catches it so that
        // its error code can be checked.
        QVERIFY_THROWS_EXCEPTION(toolkit::EOSError, GetProcessImagePath(100, path));
        try {
            GetProcessImagePath(100, path);
        } catch (const toolkit::EOSError& error) {
            // 127 is ERROR_PROC_NOT_FOUND.
            QCOMPARE(error.ErrorCode, ERROR_PROC_NOT_FOUND);
        }
    }

    void everyTcpLookupBindsTheTableAnewAndKeepsItsReference()
    {
        Fixture f;
        TCP_PROGRAM_LISTE_TYPE list;
        // The starting count is read first, so only the two lookups' additions are measured, one
        // reference per lookup, whether any port matches or not.
        const int before = f.system.ModuleReferences("iphlpapi.dll");
        GetTcpPortOwners(1, list);
        GetTcpPortOwners(2, list);
        QCOMPARE(f.system.ModuleReferences("iphlpapi.dll"), before + 2);
    }

    void tcpLookupReportsAMissingTableEntry_data()
    {
        QTest::addColumn<QString>("missing");
        QTest::addColumn<QString>("message");
        // 126 is ERROR_MOD_NOT_FOUND. The text after the code is the system's message for that
        // code.
        QTest::newRow("module")
            << "module" << "Exception: EOSError: System Error.  Code: 126.\r\nThe specified module could not be found";
        QTest::newRow("entry")
            << "entry" << "Exception: EOSError: System Error.  Code: 127.\r\nThe specified procedure could not be found";
    }
    void tcpLookupReportsAMissingTableEntry()
    {
        QFETCH(QString, missing);
        QFETCH(QString, message);
        Fixture f;
        if (missing == "module")
            f.system.missingModules.insert("iphlpapi.dll");
        else
            f.system.missingEntries.insert("iphlpapi.dll!GetExtendedTcpTable");
        f.system.tcpRows = {TcpRow("0.0.0.0", 1024, 100)};
        TCP_PROGRAM_LISTE_TYPE list{2, std::vector<TCP_ProgramType>(2)};
        QVERIFY(!GetTcpPortOwners(1024, list));
        QCOMPARE(list.Count, 0);
        // The failure comes before any table call is made.
        QVERIFY(f.system.tcpCalls.empty());
        QCOMPARE(f.dialogs.shown.size(), 1);
        QCOMPARE(f.dialogs.shown[0].kind, QStringLiteral("message"));
        // The caption is the application title that initTestCase sets, so this slot depends on
        // that setup having run.
        QCOMPARE(f.dialogs.shown[0].caption, QStringLiteral("QXPort"));
        QCOMPARE(f.dialogs.shown[0].text, message);
    }

    void tcpErrorTrapReportsAndKeepsWhatWasCompleted_data()
    {
        // The row names place two address conversions on each row, local then remote. Call 1 is
        // the first row's local address, and call 4 is the second row's remote address.
        QTest::addColumn<int>("failingNtoaCall");  // -1: the table call itself runs out of memory
        QTest::addColumn<bool>("result");
        QTest::addColumn<int>("count");
        QTest::newRow("table call") << -1 << false << 0;
        QTest::newRow("first local address") << 1 << false << 1;
        QTest::newRow("second remote address") << 4 << true << 2;
    }
    void tcpErrorTrapReportsAndKeepsWhatWasCompleted()
    {
        QFETCH(int, failingNtoaCall);
        QFETCH(bool, result);
        QFETCH(int, count);
        Fixture f;
        f.system.tcpRows = {TcpRow("0.0.0.0", 1024, 100), TcpRow("0.0.0.1", 1024, 200),
                            TcpRow("0.0.0.2", 1024, 300)};
        if (failingNtoaCall < 0)
            f.system.onTcpTableCall = [] { throw std::bad_alloc(); };
        f.system.inetNtoaThrowsAtCall = failingNtoaCall;
        TCP_PROGRAM_LISTE_TYPE list;
        QCOMPARE(GetTcpPortOwners(1024, list), result);
        QCOMPARE(list.Count, count);
        // Every row reports the failure through one EOutOfMemory message and keeps the Count it
        // had reached, instead of passing the exception to the caller.
        QCOMPARE(f.dialogs.texts(), QStringList{QStringLiteral("Exception: EOutOfMemory: Out of memory")});
        // Any handle opened for a path is closed even when the lookup ends early.
        QCOMPARE(f.system.openHandles(), 0);
    }

    void udpErrorsPassToTheCaller()
    {
        Fixture f;
        f.system.udpRows = {UdpRow("0.0.0.0", 9, 100)};
        f.system.onUdpTableCall = [] { throw std::bad_alloc(); };
        // Count starts at 3, so the test shows it is reset before the throw.
        UDP_PROGRAM_LISTE_TYPE list{3, std::vector<UDP_ProgramType>(3)};
        // Unlike TCP, the UDP lookup lets bad_alloc reach the caller and shows no dialog.
        QVERIFY_THROWS_EXCEPTION(std::bad_alloc, GetUdpPortOwners(9, list));
        QCOMPARE(list.Count, 0);
        QVERIFY(f.dialogs.shown.isEmpty());
    }

    void portsCompareAsSixteenBitNumbers()
    {
        Fixture f;
        // Bits above the port's 16 in the table's DWORD play no part.
        MIB_UDPROW_OWNER_PID row = UdpRow("0.0.0.0", 65535, 100);
        // The bits above the low 16 are set, but the row still matches port 65535.
        row.dwLocalPort |= 0xABCD0000u;
        f.system.udpRows = {row, UdpRow("0.0.0.0", 0, 200)};
        UDP_PROGRAM_LISTE_TYPE list;
        QVERIFY(GetUdpPortOwners(65535, list));
        QCOMPARE(pidsOf(list), std::vector<DWORD>{100});
        // Port 0 matches only the port-0 row. The row whose DWORD was set to nonzero upper bits is
        // not taken for it.
        QVERIFY(GetUdpPortOwners(0, list));
        QCOMPARE(pidsOf(list), std::vector<DWORD>{200});
    }
};

QTEST_MAIN(OwnerLookupTest)
#include "tst_owner_lookup.moc"
