// The socket owner lookups and the program path routes, against a scripted system.

#include "check/Check.h"
#include "platform/WinApi.h"
#include "support/RecordedMessages.h"
#include "support/ScriptedLookups.h"
#include "sys/TcpMenSet.h"
#include "toolkit/SysUtils.h"

using namespace platform;
using fake::TcpRow;
using fake::UdpRow;

namespace {

// A system with three processes, major version 10.
struct Fixture : fake::ScriptedLookups {
    // Collects what the code under test reports as messages. Most tests expect it to stay empty,
    // to prove a case passed without a report.
    fake::RecordedMessages messages;

    // Only ids 100, 200 and 300 get a process entry. Ids such as 0 and 999 in later rows have
    // none.
    Fixture()
    {
        system.processes[100] = {u"/usr/bin/alpha"};
        system.processes[200] = {u"/usr/sbin/beta"};
        system.processes[300] = {u"/opt/gamma"};
    }

    // The version is changed between finalizing and initializing again, so the fresh
    // initialization sees the new major version and not the one the fixture started with.
    void restartWithVersion(DWORD major)
    {
        FinalizeTcpMenSet();
        system.majorVersion = major;
        InitializeTcpMenSet();
    }
};

// Reads only the first Count items and not Items.size(). After a lookup that finds nothing, Items
// can still hold stale entries behind Count.
std::vector<DWORD> pidsOf(const auto& list)
{
    std::vector<DWORD> pids;
    for (std::int32_t i = 0; i < list.Count; ++i)
        pids.push_back(list.Items[static_cast<std::size_t>(i)].ProcessId);
    return pids;
}

}  // namespace

TEST_CASE(tcpLookupFillsOneItemPerSocketOnTheLocalPort)
{
    Fixture f;
    f.system.tcpRows = {
        TcpRow("127.0.0.1", 1024, 100, MIB_TCP_STATE_ESTAB, "127.0.0.1", 50000),
        TcpRow("0.0.0.0", 1024, 100),
        TcpRow("10.0.0.5", 1024, 200, MIB_TCP_STATE_ESTAB, "10.0.0.9", 443),
        TcpRow("127.0.0.1", 50000, 300, MIB_TCP_STATE_ESTAB, "127.0.0.1", 1024),  // remote 1024 only
        TcpRow("127.0.0.1", 1025, 300),
    };
    TCP_PROGRAM_LISTE_TYPE list;
    CHECK(GetTcpPortOwners(1024, list));
    // The lookup asks for the sorted table and keeps its order.
    CHECK_EQ(pidsOf(list), (std::vector<DWORD>{100, 200, 100}));
    CHECK_EQ(list.Items.size(), std::size_t(3));
    CHECK_EQ(list.Items[0].LocalAddress, std::string("0.0.0.0"));
    CHECK_EQ(list.Items[1].LocalAddress, std::string("10.0.0.5"));
    CHECK_EQ(list.Items[1].RemoteAddress, std::string("10.0.0.9"));
    CHECK_EQ(list.Items[1].RemotePort, htons(443));  // as the table holds it
    CHECK_EQ(list.Items[2].RemotePort, htons(50000));
    CHECK_EQ(list.Items[1].ProgramPath, std::u16string(u"/usr/sbin/beta"));
    CHECK(f.messages.texts.empty());
}

// Each lookup asks for the IPv4 and the IPv6 table, each first with a size query and then with a
// buffer, so each protocol makes four calls. The test checks them one by one.
TEST_CASE(tablesAreAskedForThroughTheSizeProtocol)
{
    Fixture f;
    f.system.tcpRows = {TcpRow("0.0.0.0", 1024, 100)};
    f.system.udpRows = {UdpRow("0.0.0.0", 1025, 100)};
    TCP_PROGRAM_LISTE_TYPE tcp;
    UDP_PROGRAM_LISTE_TYPE udp;
    GetTcpPortOwners(1024, tcp);
    GetUdpPortOwners(1025, udp);
    // The IPv4 table, then the IPv6 one, each through its own two calls.
    CHECK_EQ(f.system.tcpCalls.size(), std::size_t(4));
    CHECK_EQ(f.system.udpCalls.size(), std::size_t(4));
    for (std::size_t call = 0; call < 4; ++call) {
        check::Row row("call " + std::to_string(call));
        const fake::TableCall& tcpCall = f.system.tcpCalls[call];
        const fake::TableCall& udpCall = f.system.udpCalls[call];
        // Calls 0 and 2 are the size queries and calls 1 and 3 the calls with a buffer. Calls 0
        // and 1 use family 2 and calls 2 and 3 use family 23.
        const bool sizeQuery = call % 2 == 0;
        const ULONG family = call < 2 ? ULONG(2) : ULONG(23);
        CHECK_EQ(tcpCall.withBuffer, !sizeQuery);
        CHECK_EQ(tcpCall.af, family);
        CHECK_EQ(tcpCall.tableClass, ULONG(5));
        CHECK_EQ(tcpCall.order, sizeQuery ? FALSE : BOOL(-1));  // the table call: all bits set
        CHECK_EQ(udpCall.withBuffer, !sizeQuery);
        CHECK_EQ(udpCall.af, family);
        CHECK_EQ(udpCall.tableClass, ULONG(1));
        CHECK_EQ(udpCall.order, FALSE);  // the system's own order
        if (sizeQuery)
            CHECK_EQ(tcpCall.size, DWORD(0));
    }
}

TEST_CASE(udpLookupKeepsTheSystemsOrder)
{
    Fixture f;
    f.system.udpRows = {UdpRow("127.0.0.2", 16072, 200), UdpRow("0.0.0.0", 9, 100),
                        UdpRow("127.0.0.1", 16072, 200), UdpRow("127.0.0.1", 16072, 100)};
    UDP_PROGRAM_LISTE_TYPE list;
    CHECK(GetUdpPortOwners(16072, list));
    CHECK_EQ(pidsOf(list), (std::vector<DWORD>{200, 200, 100}));
    CHECK_EQ(list.Items[2].ProgramPath, std::u16string(u"/usr/bin/alpha"));
}

// Each row makes both the TCP and the UDP table answer the given code at the chosen call. In the
// first row the size query answers success without asking for a buffer, and even that ends the
// lookup after one call.
TEST_CASE(refusedTableCallsGiveNoOwnersAndNoMessage)
{
    const struct {
        const char* name;
        bool sizeQuery;  // which of the two calls refuses
        DWORD answer;
        std::size_t callsPerTable;
    } rows[] = {
        {"size query succeeds", true, 0, 1},
        {"size query bad parameter", true, 87, 1},
        {"size query fails", true, 31, 1},
        {"table grew on every call", false, 122, 10},  // the size query, the call and 8 more
        {"table call fails", false, 31, 2},
    };
    for (const auto& [name, sizeQuery, answer, callsPerTable] : rows) {
        check::Row row(name);
        Fixture f;
        f.system.tcpRows = {TcpRow("0.0.0.0", 1024, 100)};
        f.system.udpRows = {UdpRow("0.0.0.0", 1024, 100)};
        (sizeQuery ? f.system.tcpSizeAnswer : f.system.tcpTableAnswer) = answer;
        (sizeQuery ? f.system.udpSizeAnswer : f.system.udpTableAnswer) = answer;
        // The lists start with five items, so the checks below show that Count is reset to 0 while
        // Items keeps its size.
        TCP_PROGRAM_LISTE_TYPE tcp{5, std::vector<TCP_ProgramType>(5)};
        UDP_PROGRAM_LISTE_TYPE udp{5, std::vector<UDP_ProgramType>(5)};
        CHECK(!GetTcpPortOwners(1024, tcp));
        CHECK(!GetUdpPortOwners(1024, udp));
        CHECK_EQ(tcp.Count, 0);
        CHECK_EQ(udp.Count, 0);
        CHECK_EQ(tcp.Items.size(), std::size_t(5));  // untouched
        // The count is doubled because the IPv6 table is still asked after the IPv4 one is
        // refused.
        CHECK_EQ(f.system.tcpCalls.size(), 2 * callsPerTable);  // both families
        CHECK_EQ(f.system.udpCalls.size(), 2 * callsPerTable);
        CHECK(f.messages.texts.empty());
    }
}

// One list goes through three lookups: one that finds 3 holders, one that finds none, and one that
// finds a single socket in TIME_WAIT with pid 0.
TEST_CASE(aListIsReusedFromLookupToLookup)
{
    Fixture f;
    f.system.tcpRows = {TcpRow("0.0.0.0", 1024, 100), TcpRow("127.0.0.1", 1024, 200),
                        TcpRow("127.0.0.2", 1024, 300), TcpRow("127.0.0.9", 2000, 0, MIB_TCP_STATE_TIME_WAIT)};
    TCP_PROGRAM_LISTE_TYPE list;
    CHECK(GetTcpPortOwners(1024, list));
    CHECK_EQ(list.Count, 3);

    // A port with no socket gives false even though every table call succeeded.
    CHECK(!GetTcpPortOwners(3000, list));
    CHECK_EQ(list.Count, 0);
    CHECK_EQ(list.Items.size(), std::size_t(3));  // stale, behind Count

    CHECK(GetTcpPortOwners(2000, list));
    CHECK_EQ(list.Count, 1);
    // When something is found, Items shrinks to exactly the count found. After a miss it keeps its
    // old size.
    CHECK_EQ(list.Items.size(), std::size_t(1));
    const TCP_ProgramType& item = list.Items[0];
    CHECK_EQ(item.ProcessId, DWORD(0));
    // The fresh item has default remote fields and an empty path, because pid 0 gets no path.
    CHECK(item.ProgramPath.empty());  // nothing of the first lookup survives
    CHECK_EQ(item.LocalAddress, std::string("127.0.0.9"));
    CHECK_EQ(item.RemoteAddress, std::string("0.0.0.0"));
    CHECK_EQ(item.RemotePort, std::uint16_t(0));
}

// Pid 200 cannot be opened, the path query for 300 fails, and 0 and 999 have no process entry. All
// four get empty paths, yet the lookup still succeeds.
TEST_CASE(aPathThatCannotBeHadLeavesTheItemWithAnEmptyPath)
{
    Fixture f;
    f.system.processes[200].openError = ERROR_ACCESS_DENIED;
    f.system.processes[300].queryError = ERROR_GEN_FAILURE;
    f.system.udpRows = {UdpRow("0.0.0.0", 7, 100), UdpRow("0.0.0.1", 7, 200), UdpRow("0.0.0.2", 7, 0),
                        UdpRow("0.0.0.3", 7, 300), UdpRow("0.0.0.4", 7, 999)};
    UDP_PROGRAM_LISTE_TYPE list;
    CHECK(GetUdpPortOwners(7, list));
    CHECK_EQ(pidsOf(list), (std::vector<DWORD>{100, 200, 0, 300, 999}));
    CHECK_EQ(list.Items[0].ProgramPath, std::u16string(u"/usr/bin/alpha"));
    for (std::size_t i = 1; i < 5; ++i)
        CHECK_EQ(list.Items[i].ProgramPath, std::u16string());
    // No open handles means the handle for 300 was closed even though its query failed.
    CHECK_EQ(f.system.openHandles(), 0);
    CHECK(f.messages.texts.empty());
}

TEST_CASE(modernRouteDoublesTheBufferUntilTheWholePathFits)
{
    Fixture f;
    // "/" plus 86 copies of the 7-character "klasör/" reaches 603 characters, and "program" brings
    // it to 610. Buffers of 260 and 520 are too small, 1040 fits, and the final call asks for 611.
    std::u16string longPath = u"/";
    while (longPath.size() < 600)
        longPath += u"klasör/";
    longPath += u"program";
    f.system.processes[100].path = longPath;
    std::u16string path;
    GetProcessImagePath(100, path);
    CHECK_EQ(path, longPath);
    // 260, 520, 1040 (fits), then once more with the exact length plus one.
    CHECK_EQ(f.system.querySizes,
             (std::vector<DWORD>{260, 520, 1040, static_cast<DWORD>(longPath.size() + 1)}));
    // With the fixture's version 10, the process is opened with the limited query right only.
    CHECK_EQ(f.system.opened.back(), (std::pair<DWORD, DWORD>{100, PROCESS_QUERY_LIMITED_INFORMATION}));
    CHECK_EQ(f.system.openHandles(), 0);
}

// Versions 10 and 6 open with the limited right. Version 5 opens with query and memory-read rights
// and takes one psapi.dll reference. Versions 4 and 0 open nothing and leave the paths empty.
TEST_CASE(pathRoutesFollowTheMajorVersion)
{
    const struct {
        const char* name;
        DWORD major;
        bool opens;
        DWORD access;
        int psapiReferences;
    } rows[] = {
        {"10", 10, true, PROCESS_QUERY_LIMITED_INFORMATION, 0},
        {"6", 6, true, PROCESS_QUERY_LIMITED_INFORMATION, 0},
        {"5", 5, true, PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, 1},
        {"4", 4, false, 0, 0},
        {"version unknown", 0, false, 0, 0},
    };
    for (const auto& [name, major, opens, access, psapiReferences] : rows) {
        check::Row row(name);
        Fixture f;
        f.restartWithVersion(major);
        f.system.tcpRows = {TcpRow("0.0.0.0", 1024, 100), TcpRow("0.0.0.1", 1024, 200)};
        TCP_PROGRAM_LISTE_TYPE list;
        // Three lookups are made so that loading psapi.dll on each lookup would show up as more
        // than one reference.
        for (int run = 0; run < 3; ++run) {
            CHECK(GetTcpPortOwners(1024, list));
            CHECK_EQ(list.Count, 2);
            CHECK_EQ(list.Items[1].ProgramPath, opens ? std::u16string(u"/usr/sbin/beta") : std::u16string());
        }
        CHECK_EQ(f.system.opened.empty(), !opens);
        if (opens)
            CHECK_EQ(f.system.opened.front().second, DWORD(access));
        CHECK_EQ(f.system.ModuleReferences("psapi.dll"), psapiReferences);  // loaded once, kept
        FinalizeTcpMenSet();
        // Finalizing gives back the reference that version 5 kept.
        CHECK_EQ(f.system.ModuleReferences("psapi.dll"), 0);
    }
}

TEST_CASE(oldRouteReturnsAtMost260Characters)
{
    Fixture f;
    f.restartWithVersion(5);
    // 1 slash plus 400 x's makes 401 characters. Only the first 260 come back.
    const std::u16string longPath = u"/" + std::u16string(400, u'x');
    f.system.processes[100].path = longPath;
    std::u16string path;
    GetProcessImagePath(100, path);
    CHECK_EQ(path, longPath.substr(0, 260));
    CHECK_EQ(f.system.openHandles(), 0);
}

// A failed resolution of the psapi route leaves empty paths and opens no process. It is not
// remembered: once the module is available again, the next lookup loads it and returns the path.
TEST_CASE(missingPsapiIsTriedAgainOnEveryLookup)
{
    for (const bool wholeModule : {true, false}) {  // else only its entry is missing
        check::Row row(wholeModule ? "module missing" : "entry missing");
        Fixture f;
        f.restartWithVersion(5);
        if (wholeModule)
            f.system.missingModules.insert("psapi.dll");
        else
            f.system.missingEntries.insert("psapi.dll!GetModuleFileNameExW");
        f.system.udpRows = {UdpRow("0.0.0.0", 9, 100), UdpRow("0.0.0.0", 9, 200)};
        UDP_PROGRAM_LISTE_TYPE list;
        CHECK(GetUdpPortOwners(9, list));
        CHECK_EQ(list.Count, 2);
        CHECK(list.Items[0].ProgramPath.empty());
        CHECK(list.Items[1].ProgramPath.empty());
        CHECK_EQ(f.system.ModuleReferences("psapi.dll"), 0);  // a failed resolution unloads it again
        CHECK(f.system.opened.empty());

        f.system.missingModules.clear();
        f.system.missingEntries.clear();
        CHECK(GetUdpPortOwners(9, list));
        CHECK_EQ(list.Items[0].ProgramPath, std::u16string(u"/usr/bin/alpha"));
        CHECK_EQ(f.system.ModuleReferences("psapi.dll"), 1);
    }
}

// Inside a port lookup, the missing entry only empties the path and the lookup still succeeds.
// Called directly, GetProcessImagePath raises EOSError instead.
TEST_CASE(modernRouteWithoutItsEntryGivesEmptyPaths)
{
    Fixture f;
    f.system.missingEntries.insert("kernel32.dll!QueryFullProcessImageNameW");
    f.system.udpRows = {UdpRow("0.0.0.0", 9, 100)};
    UDP_PROGRAM_LISTE_TYPE list;
    CHECK(GetUdpPortOwners(9, list));
    CHECK(list.Items[0].ProgramPath.empty());
    std::u16string path = u"kept";
    CHECK_THROWS(toolkit::EOSError, GetProcessImagePath(100, path));
    // The call is repeated to catch the error and read its code, which CHECK_THROWS does not
    // expose.
    try {
        GetProcessImagePath(100, path);
    } catch (const toolkit::EOSError& error) {
        CHECK_EQ(error.ErrorCode, ERROR_PROC_NOT_FOUND);
    }
}

// Each TCP lookup adds one iphlpapi.dll reference that stays held, even for ports with no socket.
TEST_CASE(everyTcpLookupBindsTheTableAnewAndKeepsItsReference)
{
    Fixture f;
    TCP_PROGRAM_LISTE_TYPE list;
    const int before = f.system.ModuleReferences("iphlpapi.dll");
    GetTcpPortOwners(1, list);
    GetTcpPortOwners(2, list);
    CHECK_EQ(f.system.ModuleReferences("iphlpapi.dll"), before + 2);
}

// When the table entry cannot be resolved, no table call is made, the list is emptied, and exactly
// one message with the OS error text is reported. The code is ERROR_MOD_NOT_FOUND for a missing
// module and ERROR_PROC_NOT_FOUND for a missing entry.
TEST_CASE(tcpLookupReportsAMissingTableEntry)
{
    for (const bool wholeModule : {true, false}) {  // else only its entry is missing
        check::Row row(wholeModule ? "module" : "entry");
        Fixture f;
        if (wholeModule)
            f.system.missingModules.insert("iphlpapi.dll");
        else
            f.system.missingEntries.insert("iphlpapi.dll!GetExtendedTcpTable");
        f.system.tcpRows = {TcpRow("0.0.0.0", 1024, 100)};
        TCP_PROGRAM_LISTE_TYPE list{2, std::vector<TCP_ProgramType>(2)};
        CHECK(!GetTcpPortOwners(1024, list));
        CHECK_EQ(list.Count, 0);
        CHECK(f.system.tcpCalls.empty());
        const DWORD code = wholeModule ? ERROR_MOD_NOT_FOUND : ERROR_PROC_NOT_FOUND;
        CHECK_EQ(f.messages.texts, std::vector<std::string>{"Exception: EOSError: " + toolkit::OSError(code).Message()});
    }
}

// The conversion calls are counted across the items: call 1 is the first item's local address and
// call 4 the second item's remote address. The expected result and Count differ per row, but every
// row reports a single out-of-memory message and leaves no open handle.
TEST_CASE(tcpErrorTrapReportsAndKeepsWhatWasCompleted)
{
    const struct {
        const char* name;
        int failingNtoaCall;  // -1: the table call itself runs out of memory
        bool result;
        std::int32_t count;
    } rows[] = {
        {"table call", -1, false, 0},
        {"first local address", 1, false, 1},
        {"second remote address", 4, true, 2},
    };
    for (const auto& [name, failingNtoaCall, result, count] : rows) {
        check::Row row(name);
        Fixture f;
        f.system.tcpRows = {TcpRow("0.0.0.0", 1024, 100), TcpRow("0.0.0.1", 1024, 200),
                            TcpRow("0.0.0.2", 1024, 300)};
        if (failingNtoaCall < 0)
            f.system.onTcpTableCall = [] { throw std::bad_alloc(); };
        f.system.inetNtoaThrowsAtCall = failingNtoaCall;
        TCP_PROGRAM_LISTE_TYPE list;
        CHECK_EQ(GetTcpPortOwners(1024, list), result);
        CHECK_EQ(list.Count, count);
        CHECK_EQ(f.messages.texts, std::vector<std::string>{"Exception: EOutOfMemory: Out of memory"});
        CHECK_EQ(f.system.openHandles(), 0);
    }
}

// Unlike TCP, the UDP lookup lets bad_alloc reach the caller and reports no message. Count is
// still 0 afterwards.
TEST_CASE(udpErrorsPassToTheCaller)
{
    Fixture f;
    f.system.udpRows = {UdpRow("0.0.0.0", 9, 100)};
    f.system.onUdpTableCall = [] { throw std::bad_alloc(); };
    UDP_PROGRAM_LISTE_TYPE list{3, std::vector<UDP_ProgramType>(3)};
    CHECK_THROWS(std::bad_alloc, GetUdpPortOwners(9, list));
    CHECK_EQ(list.Count, 0);
    CHECK(f.messages.texts.empty());
}

TEST_CASE(portsCompareAsSixteenBitNumbers)
{
    Fixture f;
    // Bits above the port's 16 in the table's DWORD play no part.
    MIB_UDPROW_OWNER_PID row = UdpRow("0.0.0.0", 65535, 100);
    // Only bits 16 to 31 are set, so the low 16 bits still hold 65535.
    row.dwLocalPort |= 0xABCD0000u;
    f.system.udpRows = {row, UdpRow("0.0.0.0", 0, 200)};
    UDP_PROGRAM_LISTE_TYPE list;
    CHECK(GetUdpPortOwners(65535, list));
    CHECK_EQ(pidsOf(list), std::vector<DWORD>{100});
    CHECK(GetUdpPortOwners(0, list));
    CHECK_EQ(pidsOf(list), std::vector<DWORD>{200});
}

// Each IPv4 table call that finds a grown table must be followed by another with a larger buffer.
// With 1 growth the IPv4 calls are the size query, one short call and one that fits: 3 in all.
// With 8 growths there are 10, the same limit the refused-table row shows.
TEST_CASE(aTableThatGrewIsAskedAgainWithTheSizeItReportedAndAMargin)
{
    for (const int growths : {1, 8}) {  // 8: found by the last call allowed
        check::Row row(std::to_string(growths) + " growths");
        Fixture f;
        f.system.tcpRows = {TcpRow("0.0.0.0", 1024, 100)};
        f.system.udpRows = {UdpRow("0.0.0.0", 1024, 200)};
        // The first calls with a buffer each find 40 more rows than the call
        // before reported.
        int tcpGrown = 0, udpGrown = 0;
        f.system.onTcpTableCall = [&] {
            if (f.system.tcpCalls.back().af == AF_INET && tcpGrown++ < growths)
                f.system.tcpRows.insert(f.system.tcpRows.end(), 40, TcpRow("127.0.0.1", 2000, 300));
        };
        f.system.onUdpTableCall = [&] {
            if (f.system.udpCalls.back().af == AF_INET && udpGrown++ < growths)
                f.system.udpRows.insert(f.system.udpRows.end(), 40, UdpRow("127.0.0.1", 2000, 300));
        };
        TCP_PROGRAM_LISTE_TYPE tcp;
        UDP_PROGRAM_LISTE_TYPE udp;
        CHECK(GetTcpPortOwners(1024, tcp));
        CHECK(GetUdpPortOwners(1024, udp));
        CHECK_EQ(pidsOf(tcp), std::vector<DWORD>{100});
        CHECK_EQ(pidsOf(udp), std::vector<DWORD>{200});
        const auto ipv4Calls = [](const std::vector<fake::TableCall>& calls) {
            std::vector<DWORD> sizes;
            for (const fake::TableCall& call : calls)
                if (call.af == AF_INET)
                    sizes.push_back(call.size);
            return sizes;
        };
        const std::vector<DWORD> tcpSizes = ipv4Calls(f.system.tcpCalls);
        const std::vector<DWORD> udpSizes = ipv4Calls(f.system.udpCalls);
        // One size query, one call for each growth, and the final call that fits.
        CHECK_EQ(tcpSizes.size(), std::size_t(growths + 2));
        CHECK_EQ(udpSizes.size(), std::size_t(growths + 2));
        // The first table call gets what the size query reported; each later
        // one what the call before reported, plus room for 16 rows at least.
        CHECK_EQ(tcpSizes[1], DWORD(4 + sizeof(MIB_TCPROW_OWNER_PID)));
        for (int call = 2; call < growths + 2; ++call) {
            // Before call c, the table held 1 + 40·(c−1) rows plus a 4-byte count. For c = 2 that
            // is 41 rows.
            const DWORD reportedTcp = DWORD(4 + (1 + 40 * (call - 1)) * sizeof(MIB_TCPROW_OWNER_PID));
            const DWORD reportedUdp = DWORD(4 + (1 + 40 * (call - 1)) * sizeof(MIB_UDPROW_OWNER_PID));
            CHECK(tcpSizes[call] >= reportedTcp + 16 * sizeof(MIB_TCPROW_OWNER_PID));
            CHECK(udpSizes[call] >= reportedUdp + 16 * sizeof(MIB_UDPROW_OWNER_PID));
        }
    }
}

// The IPv4 holders come first. Among the IPv6 rows on 1024, "::" and the mapped address are kept
// and "::1" is dropped, for both TCP and UDP.
TEST_CASE(ipv6SocketsThatServeIpv4AreListedInIpv6TextAfterTheIpv4Ones)
{
    Fixture f;
    f.system.tcpRows = {TcpRow("127.0.0.1", 1024, 200)};
    f.system.tcp6Rows = {
        fake::Tcp6Row("::", 1024, 100),
        fake::Tcp6Row("::1", 1024, 200),  // serves IPv6 only
        fake::Tcp6Row("::ffff:10.0.0.5", 1024, 300, MIB_TCP_STATE_ESTAB, "::ffff:10.0.0.9", 443),
        fake::Tcp6Row("::", 1025, 300),
    };
    f.system.udpRows = {UdpRow("0.0.0.0", 1024, 300)};
    f.system.udp6Rows = {fake::Udp6Row("::1", 1024, 200), fake::Udp6Row("::", 1024, 100),
                         fake::Udp6Row("::ffff:127.0.0.1", 1024, 100)};
    TCP_PROGRAM_LISTE_TYPE tcp;
    UDP_PROGRAM_LISTE_TYPE udp;
    CHECK(GetTcpPortOwners(1024, tcp));
    CHECK(GetUdpPortOwners(1024, udp));
    CHECK_EQ(pidsOf(tcp), (std::vector<DWORD>{200, 100, 300}));
    CHECK_EQ(pidsOf(udp), (std::vector<DWORD>{300, 100, 100}));
    CHECK_EQ(tcp.Items[0].LocalAddress, std::string("127.0.0.1"));
    CHECK_EQ(tcp.Items[1].LocalAddress, std::string("::"));
    CHECK_EQ(tcp.Items[1].RemoteAddress, std::string("::"));
    CHECK_EQ(tcp.Items[1].ProgramPath, std::u16string(u"/usr/bin/alpha"));
    CHECK_EQ(tcp.Items[2].LocalAddress, std::string("::ffff:10.0.0.5"));
    CHECK_EQ(tcp.Items[2].RemoteAddress, std::string("::ffff:10.0.0.9"));
    CHECK_EQ(tcp.Items[2].RemotePort, htons(443));  // as the table holds it
    CHECK_EQ(udp.Items[1].ProgramPath, std::u16string(u"/usr/bin/alpha"));
}

// The IPv6 table call answers a failure after the IPv4 one has succeeded. The lookup still returns
// true with the IPv4 holder and reports nothing.
TEST_CASE(aFailedIpv6TableKeepsTheIpv4Holders)
{
    Fixture f;
    f.system.tcpRows = {TcpRow("0.0.0.0", 1024, 100)};
    f.system.tcp6Rows = {fake::Tcp6Row("::", 1024, 200)};
    f.system.onTcpTableCall = [&] {
        if (f.system.tcpCalls.back().af == TABLE_AF_INET6)
            f.system.tcpTableAnswer = ERROR_GEN_FAILURE;
    };
    TCP_PROGRAM_LISTE_TYPE tcp;
    CHECK(GetTcpPortOwners(1024, tcp));
    CHECK_EQ(pidsOf(tcp), std::vector<DWORD>{100});
    CHECK(f.messages.texts.empty());
}
