// The services against the real Windows API: the test's own children and
// sockets, in a network namespace of the test's own when run under Wine
// (scripts/wine-run). Every process ended here is a child of this test.

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <algorithm>
#include <functional>
#include <memory>
#include <set>
#include <vector>

#include "Child.h"
#include "Sockets.h"
#include "check/Check.h"
#include "platform/System.h"
#include "platform/UniqueHandle.h"
#include "platform/WinApi.h"
#include "sys/TcpMenSet.h"
#include "sys/WindowsIslem.h"
#include "toolkit/SysUtils.h"

using namespace platform;

namespace {

// The lookup unit started as the program starts it, and Winsock for the test's own sockets.
struct Fixture {
    winsys::Winsock winsock;
    Fixture() { InitializeTcpMenSet(); }
    ~Fixture() { FinalizeTcpMenSet(); }
};

std::u16string ChildProgram() { return winsys::OwnFolder() + u"qxport_win_child.exe"; }

std::u16string OwnPath()
{
    std::u16string path(32768, u'\0');
    path.resize(GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size())));
    return path;
}

std::u16string Decimal(std::uint16_t port)
{
    const std::string text = std::to_string(port);
    return std::u16string(text.begin(), text.end());
}

}  // namespace

TEST_CASE(udpOwnerIsTheChildWithItsProgramPath)
{
    Fixture f;
    winsys::Child child(ChildProgram(), u"udp " + Decimal(16072));
    CHECK(child.waitUntilReady());
    UDP_PROGRAM_LISTE_TYPE list;
    CHECK(GetUdpPortOwners(16072, list));
    CHECK_EQ(list.Count, 1);
    CHECK_EQ(list.Items[0].ProcessId, child.pid());
    CHECK_EQ(list.Items[0].ProgramPath, ChildProgram());
}

TEST_CASE(connectedTcpClientOnAFixedLocalPortWithItsRemoteEnd)
{
    Fixture f;
    winsys::Socket listener = winsys::Socket::BoundTcp(0);
    CHECK(listener.valid() && listener.listen());
    winsys::Socket client = winsys::Socket::BoundTcp(47811);
    CHECK(client.connectTo(listener.localPort()));
    winsys::Socket accepted = listener.accept();
    CHECK(accepted.valid());
    CHECK(client.sendByte() && accepted.receiveByte());
    TCP_PROGRAM_LISTE_TYPE list;
    CHECK(GetTcpPortOwners(47811, list));
    CHECK_EQ(list.Count, 1);
    const TCP_ProgramType& item = list.Items[0];
    CHECK_EQ(item.LocalAddress, std::string("127.0.0.1"));
    CHECK_EQ(item.RemoteAddress, std::string("127.0.0.1"));
    CHECK_EQ(item.RemotePort, htons(listener.localPort()));  // as the table holds it
    CHECK_EQ(item.ProcessId, winsys::OwnProcessId());
    CHECK_EQ(item.ProgramPath, OwnPath());
}

TEST_CASE(tcpListenerOwnerIsTheChild)
{
    Fixture f;
    winsys::Child child(ChildProgram(), u"tcp-listen " + Decimal(47812));
    CHECK(child.waitUntilReady());
    TCP_PROGRAM_LISTE_TYPE list;
    CHECK(GetTcpPortOwners(47812, list));
    CHECK_EQ(list.Count, 1);
    const std::string wine = winsys::WineVersion();
    if (!wine.empty() && list.Items[0].ProcessId == 0)
        check::KnownLimitation("Wine " + wine + " reports owner 0 for a listening TCP socket");
    CHECK_EQ(list.Items[0].ProcessId, child.pid());
    CHECK_EQ(list.Items[0].ProgramPath, ChildProgram());
}

TEST_CASE(aMissingProcessIsRefusedWithInvalidParameter)
{
    Fixture f;
    // No process of this test's own namespace has this id; the open is refused.
    constexpr std::uint32_t unused = 0x7FFFFFF0;
    std::u16string path = u"kept";
    try {
        GetProcessImagePath(unused, path);
        FAIL("no EOSError");
    } catch (const toolkit::EOSError& error) {
        CHECK_EQ(error.ErrorCode, DWORD(ERROR_INVALID_PARAMETER));
        CHECK(error.Message().starts_with("System Error.  Code: 87.\r\n"));
        CHECK(error.Message().size() > std::string("System Error.  Code: 87.\r\n").size());  // the system's text
    }
    CHECK(!KillProcessByPid(static_cast<std::int32_t>(unused)));
}

TEST_CASE(anEndedChildLetsItsPortGo)
{
    Fixture f;
    winsys::Child child(ChildProgram(), u"udp " + Decimal(16073));
    CHECK(child.waitUntilReady());
    CHECK(KillProcessByPid(static_cast<std::int32_t>(child.pid())));
    CHECK(child.waitForEnd());
    CHECK_EQ(child.exitCode(), 0u);
    UDP_PROGRAM_LISTE_TYPE list;
    CHECK(!GetUdpPortOwners(16073, list));
    CHECK_EQ(list.Count, 0);
    CHECK(winsys::Socket::BoundUdp(16073).valid());
}

// The close waits on the process's handle: once it answers, the process is gone.
TEST_CASE(aCloseAnswersOnlyOnceTheProcessHasEnded)
{
    Fixture f;
    for (int close = 0; close < 5; ++close) {
        check::Row row("close " + std::to_string(close + 1));
        winsys::Child child(ChildProgram(), u"udp " + Decimal(16073));
        CHECK(child.waitUntilReady());
        CHECK(KillProcessByPid(static_cast<std::int32_t>(child.pid())));
        CHECK(child.hasEnded());
    }
}

TEST_CASE(ownPathKeepsNonAsciiLetters)
{
    const winsys::TemporaryCopy copy(ChildProgram(), u"QXPort Ağ Araçları İşçi ğüşöçı");
    CHECK(copy.made());
    winsys::Child child(copy.path(), u"own-path \"" + copy.path() + u"\"");
    CHECK(child.started());
    CHECK(child.waitForEnd());
    CHECK_EQ(child.exitCode(), 0u);  // 2: another path, 3: no file there
}

namespace {

// The real system, observed: every call passes to it; a table call that
// answers that the table grew is counted, and a hook may run right after a
// size query, before the lookup's next call.
class ObservedSystem final : public System {
public:
    std::function<void()> afterSizeQuery;
    int grownAnswers = 0;    // calls with a buffer that answered ERROR_INSUFFICIENT_BUFFER
    int longestGrownRun = 0; // the most such answers that followed one size query
    int tableCalls = 0;      // calls with a buffer

    DWORD GetExtendedTcpTable(void* table, DWORD* size, BOOL order, ULONG af, TCP_TABLE_CLASS tableClass,
                              ULONG reserved) override
    {
        return observe(table, RealSystem().GetExtendedTcpTable(table, size, order, af, tableClass, reserved));
    }
    DWORD GetExtendedUdpTable(void* table, DWORD* size, BOOL order, ULONG af, UDP_TABLE_CLASS tableClass,
                              ULONG reserved) override
    {
        return observe(table, RealSystem().GetExtendedUdpTable(table, size, order, af, tableClass, reserved));
    }
    HANDLE OpenProcess(DWORD access, BOOL inherit, DWORD pid) override
    {
        return RealSystem().OpenProcess(access, inherit, pid);
    }
    BOOL CloseHandle(HANDLE handle) override { return RealSystem().CloseHandle(handle); }
    BOOL TerminateProcess(HANDLE process, UINT exitCode) override
    {
        return RealSystem().TerminateProcess(process, exitCode);
    }
    DWORD WaitForSingleObject(HANDLE process, DWORD milliseconds) override
    {
        return RealSystem().WaitForSingleObject(process, milliseconds);
    }
    BOOL QueryFullProcessImageNameW(HANDLE process, DWORD flags, WCHAR* name, DWORD* size) override
    {
        return RealSystem().QueryFullProcessImageNameW(process, flags, name, size);
    }
    DWORD GetModuleFileNameExW(HANDLE process, HMODULE module, WCHAR* name, DWORD size) override
    {
        return RealSystem().GetModuleFileNameExW(process, module, name, size);
    }
    DWORD GetModuleFileNameA(HMODULE module, char* name, DWORD size) override
    {
        return RealSystem().GetModuleFileNameA(module, name, size);
    }
    BOOL GetVersionExA(OSVERSIONINFOA* info) override { return RealSystem().GetVersionExA(info); }

private:
    DWORD observe(const void* table, DWORD answer)
    {
        if (table == nullptr) {
            grownRun_ = 0;
            if (afterSizeQuery)
                afterSizeQuery();
            return answer;
        }
        ++tableCalls;
        if (answer == ERROR_INSUFFICIENT_BUFFER) {
            ++grownAnswers;
            longestGrownRun = std::max(longestGrownRun, ++grownRun_);
        }
        return answer;
    }
    int grownRun_ = 0;
};

// A UDP socket of the test's own that has carried data, and a TCP client of
// its own connected from a fixed port: sockets whose owner Wine reports.
winsys::Socket AcceptedFrom(winsys::Socket& listener, winsys::Socket& client)
{
    CHECK(listener.listen() && client.connectTo(listener.localPort()));
    winsys::Socket accepted = listener.accept();
    CHECK(client.sendByte() && accepted.receiveByte());
    return accepted;
}

struct OwnHolders {
    winsys::Socket udp;
    winsys::Socket listener = winsys::Socket::BoundTcp(0);
    winsys::Socket client;
    winsys::Socket accepted;

    OwnHolders(std::uint16_t udpPort, std::uint16_t tcpPort)
        : udp(winsys::Socket::BoundUdp(udpPort)), client(winsys::Socket::BoundTcp(tcpPort)),
          accepted(AcceptedFrom(listener, client))
    {
        CHECK(udp.echoToItself());
    }
};

std::vector<std::uint32_t> pidsOf(const auto& list)
{
    std::vector<std::uint32_t> pids;
    for (std::int32_t i = 0; i < list.Count; ++i)
        pids.push_back(list.Items[static_cast<std::size_t>(i)].ProcessId);
    return pids;
}

bool ListsOnly(const auto& list, std::uint32_t pid) { return pidsOf(list) == std::vector<std::uint32_t>{pid}; }

// The IPv6 table's rows on a port, as the system gives them.
int Ipv6TableRowsOn(std::uint16_t port, bool tcp)
{
    std::vector<unsigned char> buffer(1 << 20);
    DWORD size = static_cast<DWORD>(buffer.size());
    const DWORD answer = tcp ? GetExtendedTcpTable(buffer.data(), &size, FALSE, TABLE_AF_INET6, TCP_TABLE_OWNER_PID_ALL, 0)
                             : GetExtendedUdpTable(buffer.data(), &size, FALSE, TABLE_AF_INET6, UDP_TABLE_OWNER_PID, 0);
    CHECK_EQ(answer, NO_ERROR);
    DWORD entries = 0;
    std::memcpy(&entries, buffer.data(), sizeof entries);
    int found = 0;
    for (DWORD i = 0; i < entries; ++i) {
        DWORD localPort = 0;
        const std::size_t at = tcp ? 4 + i * sizeof(MIB_TCP6ROW_OWNER_PID) + offsetof(MIB_TCP6ROW_OWNER_PID, dwLocalPort)
                                   : 4 + i * sizeof(MIB_UDP6ROW_OWNER_PID) + offsetof(MIB_UDP6ROW_OWNER_PID, dwLocalPort);
        std::memcpy(&localPort, buffer.data() + at, sizeof localPort);
        found += ntohs(static_cast<std::uint16_t>(localPort)) == port ? 1 : 0;
    }
    return found;
}

}  // namespace

TEST_CASE(aHolderIsFoundWhileAnotherProcessChurnsSockets)
{
    Fixture f;
    OwnHolders own(16074, 27813);
    ObservedSystem observed;
    ScopedSystem scope(observed);
    winsys::Child churn(ChildProgram(), u"churn 100000");
    CHECK(churn.waitUntilReady());
    UDP_PROGRAM_LISTE_TYPE udp;
    TCP_PROGRAM_LISTE_TYPE tcp;
    // Wine reads the kernel's tables in pieces, and a table that changes
    // meanwhile may show a socket twice or not at all; Windows' own tables
    // are snapshots.
    const std::string wine = winsys::WineVersion();
    int twice = 0, missed = 0;
    const auto holderFound = [&](bool found, const auto& list) {
        const std::vector<std::uint32_t> pids = pidsOf(list);
        twice += pids.size() > 1 ? 1 : 0;
        const bool exact = found && std::vector<std::uint32_t>(pids.size(), winsys::OwnProcessId()) == pids
            && (pids.size() == 1 || !wine.empty());
        if (wine.empty())
            CHECK(exact);
        missed += exact ? 0 : 1;
    };
    for (int lookup = 0; lookup < 150; ++lookup) {
        check::Row row("lookup " + std::to_string(lookup));
        holderFound(GetUdpPortOwners(16074, udp), udp);
        holderFound(GetTcpPortOwners(27813, tcp), tcp);
    }
    std::printf("%d of %d table calls found the table grown since the size query (at most %d in a row); "
                "%d lookups showed the holder twice, %d missed it\n",
                observed.grownAnswers, observed.tableCalls, observed.longestGrownRun, twice, missed);
    // No lookup gave up for want of retries, so every miss is the table's.
    CHECK(observed.longestGrownRun < 9);
    if (missed > 0)
        check::KnownLimitation("Wine " + wine + " gave " + std::to_string(missed)
                               + " of 300 tables without the held socket while another process changed them");
}

TEST_CASE(aTableThatGrowsBetweenTheCallsIsAskedAgain)
{
    Fixture f;
    OwnHolders own(16075, 27816);
    ObservedSystem observed;
    ScopedSystem scope(observed);
    // Each size query is followed by new sockets of both protocols, so the
    // table call right after it finds its table grown.
    std::vector<winsys::Socket> added;
    observed.afterSizeQuery = [&] {
        for (int i = 0; i < 16; ++i) {
            added.push_back(winsys::Socket::BoundUdp(0));
            added.push_back(winsys::Socket::BoundTcp(0));
            added.back().listen();
        }
    };
    UDP_PROGRAM_LISTE_TYPE udp;
    TCP_PROGRAM_LISTE_TYPE tcp;
    CHECK(GetUdpPortOwners(16075, udp) && ListsOnly(udp, winsys::OwnProcessId()));
    CHECK(GetTcpPortOwners(27816, tcp) && ListsOnly(tcp, winsys::OwnProcessId()));
    if (observed.grownAnswers == 0)
        check::KnownLimitation("Wine " + winsys::WineVersion() + " fills a table call that has too small a buffer");
    CHECK(observed.grownAnswers >= 2);
}

TEST_CASE(udpDualStackHolderIsListed)
{
    Fixture f;
    winsys::Child child(ChildProgram(), u"udp6-any " + Decimal(16076));
    CHECK(child.waitUntilReady());
    UDP_PROGRAM_LISTE_TYPE list;
    CHECK(GetUdpPortOwners(16076, list));
    CHECK(ListsOnly(list, child.pid()));  // one row: the IPv4 table does not show it
    CHECK_EQ(list.Items[0].ProgramPath, ChildProgram());
}

TEST_CASE(tcpDualStackHoldersAreListedWithIpv6Addresses)
{
    Fixture f;
    winsys::Socket listener = winsys::Socket::BoundTcp6(winsys::Ipv6Bind::DualStackAny, 27817);
    CHECK(listener.valid() && listener.listen());
    // A dual-stack client on a fixed port, connected over IPv4.
    winsys::Socket client = winsys::Socket::BoundTcp6(winsys::Ipv6Bind::DualStackAny, 27818);
    CHECK(client.connectTo(27817));
    winsys::Socket accepted = listener.accept();
    CHECK(client.sendByte() && accepted.receiveByte());
    TCP_PROGRAM_LISTE_TYPE clientList;
    CHECK(GetTcpPortOwners(27818, clientList));
    CHECK_EQ(clientList.Count, 1);
    CHECK_EQ(clientList.Items[0].LocalAddress, std::string("::ffff:127.0.0.1"));
    CHECK_EQ(clientList.Items[0].RemoteAddress, std::string("::ffff:127.0.0.1"));
    CHECK_EQ(clientList.Items[0].RemotePort, htons(27817));

    // The listener on [::] and the end it accepted.
    TCP_PROGRAM_LISTE_TYPE serverList;
    CHECK(GetTcpPortOwners(27817, serverList));
    CHECK_EQ(serverList.Count, 2);
    std::vector<std::string> locals{serverList.Items[0].LocalAddress, serverList.Items[1].LocalAddress};
    std::sort(locals.begin(), locals.end());
    CHECK_EQ(locals, (std::vector<std::string>{"::", "::ffff:127.0.0.1"}));

    std::vector<std::uint32_t> pids = pidsOf(clientList);
    for (const std::uint32_t pid : pidsOf(serverList))
        pids.push_back(pid);
    const std::string wine = winsys::WineVersion();
    if (!wine.empty() && std::find(pids.begin(), pids.end(), 0u) != pids.end())
        check::KnownLimitation("Wine " + wine + " reports owner 0 for IPv6 TCP sockets");
    CHECK_EQ(pids, std::vector<std::uint32_t>(3, winsys::OwnProcessId()));
}

TEST_CASE(ipv6OnlySocketsAreNotListed)
{
    Fixture f;
    winsys::Socket udp = winsys::Socket::BoundUdp6(winsys::Ipv6Bind::Loopback, 16077);
    CHECK(udp.echoToItself());
    winsys::Socket listener = winsys::Socket::BoundTcp6(winsys::Ipv6Bind::Loopback, 47818);
    CHECK(listener.listen());
    winsys::Socket client = winsys::Socket::BoundTcp6(winsys::Ipv6Bind::Loopback, 0);
    CHECK(client.connectTo(47818));
    winsys::Socket accepted = listener.accept();
    CHECK(client.sendByte() && accepted.receiveByte());
    // The system's IPv6 tables show them; they hold no IPv4 port.
    CHECK_EQ(Ipv6TableRowsOn(16077, false), 1);
    CHECK_EQ(Ipv6TableRowsOn(47818, true), 2);
    UDP_PROGRAM_LISTE_TYPE udpList;
    TCP_PROGRAM_LISTE_TYPE tcpList;
    CHECK(!GetUdpPortOwners(16077, udpList));
    CHECK(!GetTcpPortOwners(47818, tcpList));
    CHECK_EQ(udpList.Count + tcpList.Count, 0);
}

TEST_CASE(aListedIdWhoseProcessEndedIsRefused)
{
    Fixture f;
    winsys::Child listed(ChildProgram(), u"udp " + Decimal(16078));
    winsys::Child unlisted(ChildProgram(), u"churn 0");  // holds no socket: no table names it
    CHECK(listed.waitUntilReady() && unlisted.waitUntilReady());
    UDP_PROGRAM_LISTE_TYPE list;
    CHECK(GetUdpPortOwners(16078, list) && ListsOnly(list, listed.pid()));
    {
        const UniqueHandle live(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, listed.pid()));
        CHECK(static_cast<bool>(live));  // a listed process that runs opens as ever
    }
    // Both end while this test still holds their handles, so their ids stay taken.
    CHECK(listed.end() && unlisted.end());
    const UniqueHandle ended(OpenProcess(PROCESS_TERMINATE, FALSE, unlisted.pid()));
    if (!ended)
        check::KnownLimitation("Wine " + winsys::WineVersion()
                               + " refuses to open every ended process, so the refusal of a listed one shows nothing");
    const UniqueHandle refused(OpenProcess(PROCESS_TERMINATE, FALSE, listed.pid()));
    CHECK(!refused);
    CHECK_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    CHECK(!KillProcessByPid(static_cast<std::int32_t>(listed.pid())));
}

namespace {

// Starts children that end again at once until one of them gets the id
// wanted, and returns that one running; none when the ids come round without
// it. The system gives ids to processes and threads alike and, once enough
// are free, gives them again in the order they were freed (Wine after about
// 230 starts): when an id freed after wanted last was is given again, wanted
// has been given before it, or was never free.
std::unique_ptr<winsys::Child> ChildThatTakesTheId(std::uint32_t wanted)
{
    constexpr int MostStarts = 4000;
    std::set<std::uint32_t> freedSince;
    for (int start = 0; start < MostStarts; ++start) {
        auto child = std::make_unique<winsys::Child>(ChildProgram(), u"churn 0");
        CHECK(child->started());
        if (child->pid() == wanted)
            return child;
        if (freedSince.contains(child->pid()) || freedSince.contains(child->firstThreadId()))
            return nullptr;
        if (child->firstThreadId() == wanted)
            freedSince = {child->pid()};  // wanted is freed again as this child ends
        else
            freedSince.insert({child->pid(), child->firstThreadId()});
    }
    FAIL("no id came round in " + std::to_string(MostStarts) + " starts");
}

bool TcpLookupListsOnly(std::uint16_t port, std::uint32_t pid)
{
    TCP_PROGRAM_LISTE_TYPE list;
    return GetTcpPortOwners(port, list) && ListsOnly(list, pid);
}

bool UdpLookupListsOnly(std::uint16_t port, std::uint32_t pid)
{
    UDP_PROGRAM_LISTE_TYPE list;
    return GetUdpPortOwners(port, list) && ListsOnly(list, pid);
}

}  // namespace

// The scan lists a holder of each protocol, which ends; this test lets go of
// its handle, and the system would give its id to the next process: the
// row's close must not end that one.
TEST_CASE(aClosedRowLeavesTheProcessThatTookItsIdRunning)
{
    Fixture f;
    struct Holder {
        const char* protocol;
        const char16_t* mode;
        std::uint16_t port;
        bool (*lookupListsOnly)(std::uint16_t port, std::uint32_t pid);
    };
    for (const Holder& holder : {Holder{"TCP", u"tcp-client ", 47819, TcpLookupListsOnly},
                                 Holder{"UDP", u"udp ", 16079, UdpLookupListsOnly}}) {
        check::Row row(holder.protocol);
        std::uint32_t listedPid = 0;
        {
            winsys::Child listed(ChildProgram(), holder.mode + Decimal(holder.port));
            CHECK(listed.waitUntilReady());
            CHECK(holder.lookupListsOnly(holder.port, listed.pid()));
            listedPid = listed.pid();
        }
        const std::unique_ptr<winsys::Child> successor = ChildThatTakesTheId(listedPid);
        CHECK(!KillProcessByPid(static_cast<std::int32_t>(listedPid)));
        if (successor)
            CHECK(!successor->hasEnded());
    }
}
