// The real socket tables with their owning processes: sockets and child
// processes that the test opens itself, looked up through the Windows-shaped
// calls and the owner lookups.

#include <QtTest>
#include <QVersionNumber>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/un.h>

#include <cstring>
#include <map>
#include <optional>
#include <set>

#include "platform/WinApi.h"
#include "platform/linux/ProcessBindings.h"
#include "platform/linux/SocketOwners.h"
#include "sys/TcpMenSet.h"
#include "support/SocketChildren.h"

using namespace platform;
using namespace sockettest;

namespace {

using Clock = std::chrono::steady_clock;

// A port field of a row in host order, and a port as a row holds it. The
// layer's own byte-order helpers, which the C library's may not hide.
std::uint16_t HostPort(DWORD field) { return (platform::ntohs)(static_cast<std::uint16_t>(field)); }
// The inverse of HostPort. The owner lists keep RemotePort in network order, so a host port must
// be converted before it can be compared with them.
std::uint16_t NetPort(std::uint16_t port) { return (platform::htons)(port); }

// One snapshot through the size protocol; a table that grew between the two
// calls is asked for again.
template <class Table, class Row, class Call>
std::optional<std::vector<Row>> TableOf(Call call)
{
    // The first call, with no buffer, must answer ERROR_INSUFFICIENT_BUFFER and set the size; any
    // other answer gives no table. When the filling call fails, for example because the table
    // grew, the size query is made again, at most ten times.
    for (int attempt = 0; attempt < 10; ++attempt) {
        DWORD size = 0;
        if (call(nullptr, &size) != ERROR_INSUFFICIENT_BUFFER)
            return std::nullopt;
        std::vector<std::byte> buffer(size);
        if (call(buffer.data(), &size) != NO_ERROR)
            continue;
        DWORD count = 0;
        // The buffer starts with the row count as a DWORD. The rows follow at the offset of the
        // table member.
        std::memcpy(&count, buffer.data(), sizeof count);
        std::vector<Row> rows(count);
        // With no rows there is nothing to copy, and rows.data() may be null.
        if (count > 0)
            std::memcpy(rows.data(), buffer.data() + offsetof(Table, table), count * sizeof(Row));
        return rows;
    }
    return std::nullopt;
}

// The rows of one snapshot whose local port is the port.
template <class Table, class Row, class Call>
std::vector<Row> RowsOn(std::uint16_t port, Call call)
{
    const auto table = TableOf<Table, Row>(call);
    std::vector<Row> rows;
    // value() throws when no snapshot could be taken, so a lookup that fails ends the test
    // function.
    for (const Row& row : table.value())
        if (HostPort(row.dwLocalPort) == port)
            rows.push_back(row);
    return rows;
}

std::vector<MIB_TCPROW_OWNER_PID> TcpRowsOn(std::uint16_t port)
{
    // TRUE asks for the rows sorted, and TCP_TABLE_OWNER_PID_ALL includes listeners as well as
    // connections. The IPv4 family alone is asked for.
    return RowsOn<MIB_TCPTABLE_OWNER_PID, MIB_TCPROW_OWNER_PID>(port, [](void* buffer, DWORD* size) {
        return GetExtendedTcpTable(buffer, size, TRUE, AF_INET, TCP_TABLE_OWNER_PID_ALL, 0);
    });
}

std::vector<MIB_UDPROW_OWNER_PID> UdpRowsOn(std::uint16_t port)
{
    return RowsOn<MIB_UDPTABLE_OWNER_PID, MIB_UDPROW_OWNER_PID>(port, [](void* buffer, DWORD* size) {
        // FALSE leaves the UDP rows in the order the table gives them.
        // aSocketSharedWithAForkedChild relies on that order being lowest pid first.
        return GetExtendedUdpTable(buffer, size, FALSE, AF_INET, UDP_TABLE_OWNER_PID, 0);
    });
}

// The owners the lookups report for a port, in their order.
std::vector<DWORD> OwnersOf(int type, std::uint16_t port)
{
    // Returns one pid per list item, so a process appears as often as it has rows on the port. The
    // return value of the lookup is not checked here.
    std::vector<DWORD> pids;
    if (type == SOCK_STREAM) {
        TCP_PROGRAM_LISTE_TYPE list;
        GetTcpPortOwners(port, list);
        for (int i = 0; i < list.Count; ++i)
            pids.push_back(list.Items[static_cast<std::size_t>(i)].ProcessId);
    } else {
        UDP_PROGRAM_LISTE_TYPE list;
        GetUdpPortOwners(port, list);
        for (int i = 0; i < list.Count; ++i)
            pids.push_back(list.Items[static_cast<std::size_t>(i)].ProcessId);
    }
    return pids;
}

DWORD Me() { return static_cast<DWORD>(::getpid()); }


// Sorts a copy, for comparison with lookups that list their owners lowest pid first.
std::vector<DWORD> Ascending(std::vector<DWORD> pids)
{
    std::sort(pids.begin(), pids.end());
    return pids;
}

// The address field is in network order, which is what IN_ADDR holds, so inet_ntoa gives the
// dotted text directly.
std::string TextOf(DWORD address) { return inet_ntoa(IN_ADDR{address}); }

// A TCP socket is also made to listen, so it shows as a listener row. When either the bind or the
// listen fails, the result is empty.
UniqueFd Bound(int type, const char* address, std::uint16_t port = 0)
{
    UniqueFd socket = BoundIpv4(type, address, port);
    if (socket && type == SOCK_STREAM && ::listen(socket.get(), 16) != 0)
        return UniqueFd();
    return socket;
}

// Waits up to 5 s for a pending connection. A timeout or error gives -1, which becomes an empty
// UniqueFd.
UniqueFd Accepted(int listener)
{
    pollfd ready{listener, POLLIN, 0};
    return UniqueFd(::poll(&ready, 1, 5000) == 1 ? ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC) : -1);
}

// The port is left at 0, so the kernel picks one. IPV6_V6ONLY is set both ways, so the system
// default never decides whether the socket also serves IPv4. Any failed step gives an empty
// result.
UniqueFd BoundIpv6(int type, const char* address, bool v6Only)
{
    UniqueFd socket(::socket(AF_INET6, type | SOCK_CLOEXEC, 0));
    const int only = v6Only ? 1 : 0;
    sockaddr_in6 where{};
    where.sin6_family = AF_INET6;
    ::inet_pton(AF_INET6, address, &where.sin6_addr);
    if (!socket || ::setsockopt(socket.get(), IPPROTO_IPV6, IPV6_V6ONLY, &only, sizeof only) != 0
        || ::bind(socket.get(), reinterpret_cast<const sockaddr*>(&where), sizeof where) != 0
        || (type == SOCK_STREAM && ::listen(socket.get(), 16) != 0))
        return UniqueFd();
    return socket;
}

// Passes a descriptor over a local socket (SCM_RIGHTS).
bool SendDescriptor(int channel, int fd)
{
    // SCM_RIGHTS needs at least one byte of ordinary data to travel with it. Success means exactly
    // that one byte was sent.
    char byte = 'f';
    iovec data{&byte, 1};
    // CMSG_SPACE sizes the buffer for one int with the header's alignment. alignas keeps
    // CMSG_FIRSTHDR pointing at a properly aligned header.
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
    msghdr message{};
    message.msg_iov = &data;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    cmsghdr* header = CMSG_FIRSTHDR(&message);
    header->cmsg_level = SOL_SOCKET;
    header->cmsg_type = SCM_RIGHTS;
    header->cmsg_len = CMSG_LEN(sizeof(int));
    std::memcpy(CMSG_DATA(header), &fd, sizeof fd);
    return ::sendmsg(channel, &message, 0) == 1;
}

int ReceiveDescriptor(int channel)
{
    char byte;
    iovec data{&byte, 1};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
    msghdr message{};
    message.msg_iov = &data;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    // A missing byte or a missing control message gives -1. The descriptor received is left open,
    // because keeping it open is how the receiver holds the socket.
    if (::recvmsg(channel, &message, 0) != 1 || CMSG_FIRSTHDR(&message) == nullptr)
        return -1;
    int fd;
    std::memcpy(&fd, CMSG_DATA(CMSG_FIRSTHDR(&message)), sizeof fd);
    return fd;
}

// A child that takes each descriptor sent to it and keeps it.
class DescriptorReceiver {
public:
    // When socketpair fails, child_ stays empty and ready() is false. The child inherits the
    // receiving end, and each of its commands receives one descriptor.
    DescriptorReceiver()
    {
        int channel[2];
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, channel) != 0)
            return;
        here_ = UniqueFd(channel[0]);
        there_ = UniqueFd(channel[1]);
        const int receiving = there_.get();
        child_.emplace([] { return true; }, [receiving] { return ReceiveDescriptor(receiving) >= 0; },
                       std::vector<int>{receiving});
    }

    bool ready() const { return child_ && child_->ready(); }
    // Only meaningful once ready() is true, because child_ is dereferenced unchecked.
    DWORD pid() const { return static_cast<DWORD>(child_->pid()); }
    // True once the child holds the descriptor.
    bool Take(int fd) { return SendDescriptor(here_.get(), fd) && child_->Command(); }

private:
    UniqueFd here_, there_;
    std::optional<Child> child_;
};

// The st_ino of a socket is the number that the /proc descriptor links show. It is cut to 32 bits,
// the width the owner lookups take. When fstat fails, the zeroed status gives 0.
std::uint32_t InodeOf(int fd)
{
    struct stat status {};
    ::fstat(fd, &status);
    return static_cast<std::uint32_t>(status.st_ino);
}

// Sleeping to a fixed point measured from the change means time already spent counts toward the
// 100 ms.
void SleepUntil(Clock::time_point moment) { std::this_thread::sleep_until(moment); }

}  // namespace

class SocketTablesTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { InitializeTcpMenSet(); }
    void cleanupTestCase() { FinalizeTcpMenSet(); }

    // The child accepts both connections on the listener it shares, and the test then closes its
    // own copy, so the child alone holds all three sockets. The clients are on other local ports
    // and stay out of the rows.
    void aListenerWithTwoAcceptedConnectionsIsThreeRowsOfOneProcess()
    {
        UniqueFd listener = Listener();
        QVERIFY(listener);
        const std::uint16_t port = LocalPort(listener.get());
        const int shared = listener.get();
        std::vector<UniqueFd> accepted;  // the child's copy keeps them
        Child holder([] { return true; },
                     [&] {
                         for (int i = 0; i < 2; ++i)
                             accepted.push_back(Accepted(shared));
                         return accepted[0] && accepted[1];
                     },
                     {shared});
        QVERIFY(holder.ready());
        // After this the child is the only holder of the listener.
        listener = UniqueFd();
        const UniqueFd first = ConnectedTo(port), second = ConnectedTo(port);
        QVERIFY(first && second);
        // The connections wait in the backlog until this command makes the child accept them.
        QVERIFY(holder.Command());

        const DWORD child = static_cast<DWORD>(holder.pid());
        QCOMPARE(OwnersOf(SOCK_STREAM, port), (std::vector<DWORD>{child, child, child}));
        std::multiset<DWORD> states;
        std::set<std::uint16_t> peers;
        for (const auto& row : TcpRowsOn(port)) {
            states.insert(row.dwState);
            QCOMPARE(TextOf(row.dwLocalAddr), std::string("127.0.0.1"));
            if (row.dwState == MIB_TCP_STATE_ESTAB)
                peers.insert(HostPort(row.dwRemotePort));
        }
        QCOMPARE(states, (std::multiset<DWORD>{MIB_TCP_STATE_LISTEN, MIB_TCP_STATE_ESTAB, MIB_TCP_STATE_ESTAB}));
        QCOMPARE(peers, (std::set<std::uint16_t>{LocalPort(first.get()), LocalPort(second.get())}));
    }

    // A connecting socket is found by its own ephemeral port, and it has one row in the
    // ESTABLISHED state. RemotePort is the listener's port in network order.
    void aClientCountsByItsLocalPort()
    {
        const UniqueFd listener = Listener();
        const std::uint16_t port = LocalPort(listener.get());
        const UniqueFd client = ConnectedTo(port);
        QVERIFY(client);
        const UniqueFd server = Accepted(listener.get());
        const std::uint16_t clientPort = LocalPort(client.get());

        TCP_PROGRAM_LISTE_TYPE list;
        QVERIFY(GetTcpPortOwners(clientPort, list));
        QCOMPARE(list.Count, 1);
        QCOMPARE(list.Items[0].ProcessId, Me());
        QCOMPARE(list.Items[0].LocalAddress, std::string("127.0.0.1"));
        QCOMPARE(list.Items[0].RemotePort, NetPort(port));
        const auto rows = TcpRowsOn(clientPort);
        QCOMPARE(rows.size(), std::size_t(1));
        QCOMPARE(rows[0].dwState, DWORD(MIB_TCP_STATE_ESTAB));
    }

    void aTcpSocketThatIsOnlyBoundHoldsItsPort()
    {
        // Kernels older than 6.5 give no row for a TCP socket that is bound but neither listening
        // nor connected.
        if (QVersionNumber::fromString(QSysInfo::kernelVersion()) < QVersionNumber(6, 5))
            QSKIP("kernels before 6.5 do not report bound sockets");
        const UniqueFd bound = BoundIpv4(SOCK_STREAM, "127.0.0.1");
        QVERIFY(bound);
        const std::uint16_t port = LocalPort(bound.get());
        const auto rows = TcpRowsOn(port);
        QCOMPARE(rows.size(), std::size_t(1));
        QCOMPARE(rows[0].dwState, DWORD(MIB_TCP_STATE_CLOSED));
        QCOMPARE(OwnersOf(SOCK_STREAM, port), std::vector<DWORD>{Me()});
    }

    void aConnectionInTimeWaitHasNoOwner()
    {
        const UniqueFd listener = Listener();
        UniqueFd client = ConnectedTo(LocalPort(listener.get()));
        UniqueFd server = Accepted(listener.get());
        QVERIFY(client && server);
        const std::uint16_t clientPort = LocalPort(client.get());
        // The client closes first, so the client's port is the one left in TIME_WAIT.
        client = UniqueFd();  // the side that closes first waits
        server = UniqueFd();

        std::vector<MIB_TCPROW_OWNER_PID> rows;
        const auto deadline = Clock::now() + std::chrono::seconds(3);
        // The state changes asynchronously, so the table is polled for up to 3 s. The checks below
        // then report whatever the last poll saw.
        do
            rows = TcpRowsOn(clientPort);
        while ((rows.size() != 1 || rows[0].dwState != MIB_TCP_STATE_TIME_WAIT) && Clock::now() < deadline);
        QCOMPARE(rows.size(), std::size_t(1));
        QCOMPARE(rows[0].dwState, DWORD(MIB_TCP_STATE_TIME_WAIT));
        QCOMPARE(rows[0].dwOwningPid, DWORD(0));
        // A TIME_WAIT row has owner 0. The lookup still gives one entry, which is pid 0, instead
        // of an empty list.
        QCOMPARE(OwnersOf(SOCK_STREAM, clientPort), std::vector<DWORD>{0});
    }

    void udpOnOnePortAtTwoAddressesIsTwoRows()
    {
        UniqueFd first = Bound(SOCK_DGRAM, "127.0.0.1");
        const std::uint16_t port = LocalPort(first.get());
        // Binds the second socket on the first one's port, but at another address.
        UniqueFd second = Bound(SOCK_DGRAM, "127.0.0.2", port);
        if (!second)
            QSKIP("the port is taken on 127.0.0.2");
        // The child inherits both sockets. The test then closes its own copies, so the child is
        // the only holder of both rows.
        Child holder([] { return true; }, {}, {first.get(), second.get()});
        QVERIFY(holder.ready());
        first = UniqueFd();
        second = UniqueFd();

        const DWORD child = static_cast<DWORD>(holder.pid());
        QCOMPARE(OwnersOf(SOCK_DGRAM, port), (std::vector<DWORD>{child, child}));
        std::set<std::string> addresses;
        for (const auto& row : UdpRowsOn(port))
            addresses.insert(TextOf(row.dwLocalAddr));
        QCOMPARE(addresses, (std::set<std::string>{"127.0.0.1", "127.0.0.2"}));
    }

    void aSocketSharedWithAForkedChildIsOneRowPerProcessLowestPidFirst_data()
    {
        QTest::addColumn<int>("type");
        QTest::newRow("tcp listener") << int(SOCK_STREAM);
        QTest::newRow("udp") << int(SOCK_DGRAM);
    }
    void aSocketSharedWithAForkedChildIsOneRowPerProcessLowestPidFirst()
    {
        QFETCH(int, type);
        const UniqueFd socket = Bound(type, "127.0.0.1");
        QVERIFY(socket);
        const std::uint16_t port = LocalPort(socket.get());
        Child holder([] { return true; }, {}, {socket.get()});
        QVERIFY(holder.ready());

        // The lookup lists the test process and the child lowest pid first, whichever of the two
        // is lower.
        const auto expected = Ascending({Me(), static_cast<DWORD>(holder.pid())});
        QCOMPARE(OwnersOf(type, port), expected);
        if (type == SOCK_DGRAM) {
            // The UDP rows themselves must come in the same order, one row per process.
            const auto rows = UdpRowsOn(port);
            QCOMPARE(rows.size(), std::size_t(2));
            QCOMPARE((std::vector<DWORD>{rows[0].dwOwningPid, rows[1].dwOwningPid}), expected);
        }
    }

    void ipv6SocketsShowOnlyWhereTheyServeIpv4_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("v6Only");
        QTest::addColumn<QString>("ipv4View");  // empty: no row
        for (const auto& [name, type] : {std::pair("tcp", int(SOCK_STREAM)), std::pair("udp", int(SOCK_DGRAM))}) {
            const QByteArray prefix(name);
            QTest::newRow(prefix + " v6-only on ::") << type << "::" << true << "";
            QTest::newRow(prefix + " dual-stack on ::") << type << "::" << false << "0.0.0.0";
            QTest::newRow(prefix + " on ::1") << type << "::1" << false << "";
            QTest::newRow(prefix + " on a mapped address") << type << "::ffff:127.0.0.1" << false << "127.0.0.1";
        }
    }
    void ipv6SocketsShowOnlyWhereTheyServeIpv4()
    {
        QFETCH(int, type);
        QFETCH(QString, address);
        QFETCH(bool, v6Only);
        QFETCH(QString, ipv4View);
        const UniqueFd socket = BoundIpv6(type, address.toLatin1().constData(), v6Only);
        if (!socket)
            QSKIP("no IPv6 on this machine");
        const std::uint16_t port = LocalPort(socket.get());
        std::vector<std::pair<std::string, DWORD>> rows;
        if (type == SOCK_STREAM)
            for (const auto& row : TcpRowsOn(port))
                rows.emplace_back(TextOf(row.dwLocalAddr), row.dwOwningPid);
        else
            for (const auto& row : UdpRowsOn(port))
                rows.emplace_back(TextOf(row.dwLocalAddr), row.dwOwningPid);
        // An empty view means the socket serves no IPv4 and so must give no row at all.
        if (ipv4View.isEmpty())
            QVERIFY(rows.empty());
        else
            QCOMPARE(rows, (std::vector<std::pair<std::string, DWORD>>{{ipv4View.toStdString(), Me()}}));
    }

    void aDualStackListenerShowsItsIpv4ConnectionsWithIpv4Addresses()
    {
        const UniqueFd listener = BoundIpv6(SOCK_STREAM, "::", false);
        if (!listener)
            QSKIP("no IPv6 on this machine");
        const std::uint16_t port = LocalPort(listener.get());
        const UniqueFd client = ConnectedTo(port);
        const UniqueFd server = Accepted(listener.get());
        QVERIFY(client && server);
        std::set<std::tuple<DWORD, std::string, std::string, std::uint16_t>> rows;
        for (const auto& row : TcpRowsOn(port))
            rows.emplace(row.dwState, TextOf(row.dwLocalAddr), TextOf(row.dwRemoteAddr),
                         HostPort(row.dwRemotePort));
        const decltype(rows) expected{{MIB_TCP_STATE_LISTEN, "0.0.0.0", "0.0.0.0", 0},
                                      {MIB_TCP_STATE_ESTAB, "127.0.0.1", "127.0.0.1", LocalPort(client.get())}};
        QCOMPARE(rows, expected);
    }

    void aHolderThatForksShowsItsChildOnceTheMapIsDue()
    {
        const UniqueFd listener = Listener();
        const std::uint16_t port = LocalPort(listener.get());
        // This first lookup, made before the fork, names only this process.
        QCOMPARE(OwnersOf(SOCK_STREAM, port), std::vector<DWORD>{Me()});
        Child holder([] { return true; }, {}, {listener.get()});
        QVERIFY(holder.ready());
        const auto forked = Clock::now();
        const auto both = Ascending({Me(), static_cast<DWORD>(holder.pid())});
        // A lookup right after the fork may or may not see the child yet, so either answer is
        // accepted.
        const auto early = OwnersOf(SOCK_STREAM, port);
        QVERIFY(early == std::vector<DWORD>{Me()} || early == both);
        // Once 100 ms have passed since the fork, both processes must be listed.
        SleepUntil(forked + std::chrono::milliseconds(100));
        QCOMPARE(OwnersOf(SOCK_STREAM, port), both);
    }

    // A table of thousands of descriptors is read in parts side by side: a
    // socket at its start and one at its end are both found.
    void socketsAcrossALargeTableNameTheirHolder()
    {
        constexpr int Descriptors = 3000;
        rlimit limit{};
        // The child can only raise its soft limit up to the hard limit, so a hard limit below
        // 3,064 makes the test impossible.
        if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_max < rlim_t(Descriptors + 64))
            QSKIP("this machine lets no process hold 3,000 descriptors");
        UniqueFd first = Bound(SOCK_DGRAM, "127.0.0.1"), last = Bound(SOCK_STREAM, "127.0.0.1");
        QVERIFY(first && last);
        const int lastFd = last.get();
        Child holder(
            [&] {
                // Raises the soft limit to 3,064 and keeps the hard limit unchanged.
                const rlimit more{Descriptors + 64, limit.rlim_max};
                const int null = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
                if (::setrlimit(RLIMIT_NOFILE, &more) != 0 || null < 0)
                    return false;
                // Together with null, these 2,999 dups fill about 3,000 descriptor slots. A later
                // dup then lands at 3,000 or above, because dup always takes the lowest free
                // number.
                for (int i = 1; i < Descriptors; ++i)
                    if (::dup(null) < 0)
                        return false;
                // Moves the TCP socket to the end of the table and closes its low number. The UDP
                // socket keeps its inherited low number, so the two sockets sit at opposite ends
                // of the table.
                return ::dup(lastFd) >= Descriptors && ::close(lastFd) == 0;
            },
            {}, {first.get(), lastFd});
        QVERIFY(holder.ready());
        const std::uint16_t firstPort = LocalPort(first.get()), lastPort = LocalPort(last.get());
        // Closing the test's copies leaves the child as the only holder of both ports.
        first = UniqueFd();
        last = UniqueFd();
        const std::vector<DWORD> child{static_cast<DWORD>(holder.pid())};
        QCOMPARE(OwnersOf(SOCK_DGRAM, firstPort), child);
        QCOMPARE(OwnersOf(SOCK_STREAM, lastPort), child);
    }

    void aDescriptorPassedToAnotherProcessShowsItOnceTheMapIsDue()
    {
        DescriptorReceiver receiver;
        QVERIFY(receiver.ready());
        const UniqueFd listener = Listener();
        const std::uint16_t port = LocalPort(listener.get());
        QCOMPARE(OwnersOf(SOCK_STREAM, port), std::vector<DWORD>{Me()});

        // Take returns only after the child has received the descriptor, so the 100 ms are counted
        // from a moment when it already holds the socket.
        QVERIFY(receiver.Take(listener.get()));
        const auto passed = Clock::now();
        SleepUntil(passed + std::chrono::milliseconds(100));
        QCOMPARE(OwnersOf(SOCK_STREAM, port), Ascending({Me(), receiver.pid()}));
    }

    void aProcessThatLetGoOfItsSocketIsNeverNamed_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<bool>("shared");  // the test holds the socket too
        QTest::addColumn<bool>("byExit");  // the child ends instead of closing it
        for (const auto& [name, type] : {std::pair("tcp", int(SOCK_STREAM)), std::pair("udp", int(SOCK_DGRAM))}) {
            const QByteArray prefix(name);
            QTest::newRow(prefix + " sole holder closes") << type << false << false;
            QTest::newRow(prefix + " sole holder exits") << type << false << true;
            QTest::newRow(prefix + " one of two closes") << type << true << false;
            QTest::newRow(prefix + " one of two exits") << type << true << true;
        }
    }
    void aProcessThatLetGoOfItsSocketIsNeverNamed()
    {
        QFETCH(int, type);
        QFETCH(bool, shared);
        QFETCH(bool, byExit);
        // Five rounds with a fresh socket and child each time. A stale entry left by one round
        // therefore has several chances to show.
        for (int round = 0; round < 5; ++round) {
            UniqueFd socket = Bound(type, "127.0.0.1");
            QVERIFY(socket);
            const std::uint16_t port = LocalPort(socket.get());
            const int fd = socket.get();
            // On command the child closes its inherited copy of the socket.
            Child holder([] { return true; }, [fd] { return ::close(fd) == 0; }, {fd});
            QVERIFY(holder.ready());
            if (!shared)
                socket = UniqueFd();
            const DWORD child = static_cast<DWORD>(holder.pid());
            const auto before = OwnersOf(type, port);
            // The child must be named while it still holds the socket, so that the check that
            // follows means something.
            QVERIFY(std::find(before.begin(), before.end(), child) != before.end());

            if (byExit)
                holder.Exit();
            else
                QVERIFY(holder.Command());
            // No sleep comes first: a holder that has let go must drop out in the very next
            // lookup.
            const auto after = OwnersOf(type, port);
            QCOMPARE(after, shared ? std::vector<DWORD>{Me()} : std::vector<DWORD>{});
        }
    }

    // A lookup's two calls see one table, however much it grows in between;
    // a table call that does not follow its size query at once on the same
    // thread takes a snapshot of its own.
    void aSizeQueryServesTheTableCallThatFollowsIt_data()
    {
        QTest::addColumn<bool>("otherThread");
        QTest::newRow("same thread: the size query's table") << false;
        QTest::newRow("another thread: a table of its own") << true;
    }
    void aSizeQueryServesTheTableCallThatFollowsIt()
    {
        QFETCH(bool, otherThread);
        const auto call = [](void* table, DWORD* size) {
            return GetExtendedUdpTable(table, size, FALSE, AF_INET, UDP_TABLE_OWNER_PID, 0);
        };
        DWORD size = 0;
        // The size is taken before the table grows by 20 sockets.
        QCOMPARE(call(nullptr, &size), ERROR_INSUFFICIENT_BUFFER);
        std::vector<UniqueFd> grown;
        for (int i = 0; i < 20; ++i)
            grown.push_back(Bound(SOCK_DGRAM, "127.0.0.1"));
        std::vector<std::byte> buffer(size);
        DWORD answer = 0;
        // The other thread makes the table call without a size query of its own.
        if (otherThread)
            std::thread([&] { answer = call(buffer.data(), &size); }).join();
        else
            answer = call(buffer.data(), &size);
        // On the same thread the call fills the buffer from the size query's snapshot. The other
        // thread's own, larger snapshot does not fit, and it answers ERROR_INSUFFICIENT_BUFFER.
        QCOMPARE(answer, otherThread ? ERROR_INSUFFICIENT_BUFFER : NO_ERROR);
        if (!otherThread) {
            DWORD count = 0;
            std::memcpy(&count, buffer.data(), sizeof count);
            // The answered size is exactly the header plus the rows it reports, so the buffer was
            // filled from the earlier, smaller table.
            QCOMPARE(std::size_t(size), offsetof(MIB_UDPTABLE_OWNER_PID, table) + count * sizeof(MIB_UDPROW_OWNER_PID));
            // The next lookup sees the grown table.
            DWORD next = 0;
            QCOMPARE(call(nullptr, &next), ERROR_INSUFFICIENT_BUFFER);
            // At least 20 more rows appear, one for each socket bound after the first size query.
            QVERIFY(next >= size + 20 * sizeof(MIB_UDPROW_OWNER_PID));
        }
    }

    // Sockets without a visible holder: one in TIME_WAIT (no inode) and one
    // that only a descriptor in flight holds, which no process has in its table.
    void socketsWithoutAVisibleHolderDoNotForceASweepOnEveryCall()
    {
        int channel[2];
        QVERIFY(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, channel) == 0);
        const UniqueFd here(channel[0]), there(channel[1]);
        UniqueFd inFlight = Listener();
        const std::uint32_t inode = InodeOf(inFlight.get());
        // Nobody ever reads the other end, so once the local copy is closed, only the message in
        // flight keeps the listener.
        QVERIFY(SendDescriptor(here.get(), inFlight.get()));
        inFlight = UniqueFd();

        linuxos::SocketOwners owners;
        // Inode 0 stands for a socket with no inode, as a TIME_WAIT row has.
        const std::vector<std::uint32_t> inodes{inode, 0};
        const auto start = Clock::now();
        const auto first = owners.Resolve(inodes);
        // The first Resolve sweeps once, and neither socket gets an owner from it.
        QCOMPARE(owners.sweeps(), std::uint64_t(1));
        QVERIFY(first.of(0).empty() && first.of(1).empty());
        for (int call = 0; call < 20; ++call)
            QVERIFY(owners.Resolve(inodes).of(0).empty());
        // The check only holds while all calls ran within FreshFor of the first one; a slower run
        // cannot tell and skips.
        if (Clock::now() - start >= linuxos::SocketOwners::FreshFor)
            QSKIP("the machine is too slow to tell");
        QCOMPARE(owners.sweeps(), std::uint64_t(1));
    }

    // A socket of a process the map has not read since it got it.
    void aSocketUnknownToTheMapForcesASweep()
    {
        const UniqueFd known = Listener();
        linuxos::SocketOwners owners;
        // The test process holds this listener, so it has exactly one owner.
        QCOMPARE(owners.Resolve(std::vector{InodeOf(known.get())}).of(0).size(), std::size_t(1));
        const auto start = Clock::now();
        UniqueFd fresh = Listener();
        const std::uint32_t freshInode = InodeOf(fresh.get());
        // The child inherits the fresh listener, and the test closes its copy, so only the child
        // holds it.
        Child holder([] { return true; }, {}, {fresh.get()});
        QVERIFY(holder.ready());
        fresh = UniqueFd();
        const auto lists = owners.Resolve(std::vector{InodeOf(known.get()), freshInode});
        if (Clock::now() - start >= linuxos::SocketOwners::FreshFor)
            QSKIP("the machine is too slow to tell");
        // The fresh inode was unknown to the map, so the second Resolve sweeps again even within
        // FreshFor.
        QCOMPARE(owners.sweeps(), std::uint64_t(2));
        QCOMPARE(lists.of(1).size(), std::size_t(1));
        QCOMPARE(lists.of(1)[0].pid, static_cast<DWORD>(holder.pid()));
    }

    // A table call has the map check every process while the kernel dumps
    // the sockets: a process checked then may take a socket of the dump.
    void aSocketTakenAfterThePreparedCheckNamesItsHolder()
    {
        DescriptorReceiver receiver;
        QVERIFY(receiver.ready());
        UniqueFd socket = Listener();
        const std::vector inodes{InodeOf(socket.get())};
        linuxos::SocketOwners owners;
        QCOMPARE(owners.Resolve(inodes).of(0).size(), std::size_t(1));
        // The map is past its freshness, so the Resolve below goes back to /proc.
        std::this_thread::sleep_for(linuxos::SocketOwners::FreshFor);
        owners.Prepare();  // the receiver waits: unchanged
        // The receiver takes the socket after the prepared check, and the test closes its own
        // copy.
        QVERIFY(receiver.Take(socket.get()));
        socket = UniqueFd();
        const auto lists = owners.Resolve(inodes);
        QCOMPARE(lists.of(0).size(), std::size_t(1));
        // Only the receiver may be named, not the test process that held the socket before.
        QCOMPARE(lists.of(0)[0].pid, receiver.pid());
    }

    // A holder that lets go of its socket while a thread of it runs all the
    // time, the socket living on in flight in a Unix socket: no read can
    // show that it let go rather than moved the socket, so it stays named,
    // as the last known holder, until it has ended.
    void aHolderThatRunsThroughEveryReadStaysNamedUntilItEnds()
    {
        int channel[2];
        QVERIFY(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, channel) == 0);
        const UniqueFd queue(channel[0]);
        UniqueFd sending(channel[1]), socket = Bound(SOCK_DGRAM, "127.0.0.1");
        const int fd = socket.get(), through = sending.get();
        const std::vector inodes{InodeOf(fd)};
        Child holder(
            [] {
                // This thread never blocks, so the holder has always run between two reads.
                std::thread([] {
                    for (std::atomic<std::uint64_t> turns = 0;;)
                        turns.fetch_add(1, std::memory_order_relaxed);
                }).detach();
                return true;
            },
            [fd, through] { return SendDescriptor(through, fd) && ::close(fd) == 0; }, {fd, through});
        QVERIFY(holder.ready());
        socket = UniqueFd();
        sending = UniqueFd();
        const std::vector<DWORD> named{static_cast<DWORD>(holder.pid())};
        linuxos::SocketOwners owners;
        const auto holders = [&] {
            const linuxos::OwnerLists lists = owners.Resolve(inodes);
            std::vector<DWORD> pids;
            for (const linuxos::SocketOwner& owner : lists.of(0))
                pids.push_back(owner.pid);
            return pids;
        };
        QCOMPARE(holders(), named);
        // From here on the holder no longer has the socket, yet it is still named as its holder.
        QVERIFY(holder.Command());
        for (int call = 0; call < 3; ++call)
            QCOMPARE(holders(), named);
        holder.Exit();
        // Once the holder has ended, the socket has no visible holder left.
        QCOMPARE(holders(), std::vector<DWORD>{});
    }

    void aMapPastItsFreshnessIsSweptAgain()
    {
        const UniqueFd socket = Listener();
        const std::vector inodes{InodeOf(socket.get())};
        linuxos::SocketOwners owners;
        owners.Resolve(inodes);
        owners.Resolve(inodes);
        // The second Resolve within FreshFor adds no sweep. The count is taken after both, so only
        // the call made after the sleep is measured.
        const std::uint64_t sweeps = owners.sweeps();
        std::this_thread::sleep_for(linuxos::SocketOwners::FreshFor);
        owners.Resolve(inodes);
        QCOMPARE(owners.sweeps(), sweeps + 1);
    }

    // Between sweeps a call checks each holder it names once, and reads no
    // table of a holder that has not run.
    void aHolderThatHasNotRunIsNotReadAgain()
    {
        UniqueFd socket = Bound(SOCK_DGRAM, "127.0.0.1");
        const int fd = socket.get();
        const std::vector inodes{InodeOf(fd)};
        // The child holds the socket and just waits for a command, so it does not run between the
        // calls.
        Child holder([] { return true; }, {}, {fd});
        QVERIFY(holder.ready());
        // The test closes its copy, so the child is the only holder.
        socket = UniqueFd();
        linuxos::SocketOwners owners;
        QCOMPARE(owners.Resolve(inodes).of(0).size(), std::size_t(1));
        // The first sweep reads every process; the next one, timed, only those that ran.
        std::this_thread::sleep_for(linuxos::SocketOwners::FreshFor);
        const auto start = Clock::now();
        QCOMPARE(owners.Resolve(inodes).of(0).size(), std::size_t(1));
        const std::uint64_t sweeps = owners.sweeps();
        const std::uint64_t read = owners.tablesRead();
        // Ten calls within FreshFor must neither sweep nor read a table again.
        for (int call = 0; call < 10; ++call)
            QCOMPARE(owners.Resolve(inodes).of(0)[0].pid, static_cast<DWORD>(holder.pid()));
        if (Clock::now() - start >= linuxos::SocketOwners::FreshFor)
            QSKIP("the machine is too slow to tell");
        QCOMPARE(owners.sweeps(), sweeps);
        QCOMPARE(owners.tablesRead(), read);
    }

    // The bindings of one id through a run of events: "X" and "Y" a table
    // call that names the id for process X or Y, "." one that does not name
    // it, "r" a close of the id that was refused. The rows acted on are
    // those of the last scan, at most ScanTableCalls calls.
    void anIdNamedForTwoProcessesInOneScanStandsForNeither_data()
    {
        QTest::addColumn<QString>("events");
        QTest::addColumn<bool>("namedForTwo");
        QTest::addColumn<QString>("bound");
        // A run of n dots: n table calls that do not name the id.
        const auto calls = [](qsizetype n) { return QString(n, u'.'); };
        const qsizetype scan = linuxos::ProcessBindings::ScanTableCalls;
        QTest::newRow("one process") << "XX.X" << false << "X";
        QTest::newRow("two in one scan") << "XY" << true << "Y";
        QTest::newRow("later lookups of that scan name one") << "XYYY" << true << "Y";
        QTest::newRow("listed anew after a refused close") << "XYrY" << false << "Y";
        QTest::newRow("refused close, not yet listed anew") << "XYr." << true << "Y";
        QTest::newRow("listed anew for two again") << "XYrYX" << true << "X";
        QTest::newRow("ended process refused, then listed anew") << "XrY" << false << "Y";
        // With ScanTableCalls = N, "X" then N − 2 dots then "Y" is exactly N table calls, so X and
        // Y fall in one scan. One more dot makes N + 1 calls, and X drops out of the scan.
        QTest::newRow("close enough for one scan") << "X" + calls(scan - 2) + "Y" << true << "Y";
        QTest::newRow("too far apart for one scan") << "X" + calls(scan - 1) + "Y" << false << "Y";
        // The N dots after XY make the last scan hold only Y's call, if any.
        QTest::newRow("the last scan named one only") << "XY" + calls(scan) << false << "Y";
    }
    void anIdNamedForTwoProcessesInOneScanStandsForNeither()
    {
        QFETCH(QString, events);
        QFETCH(bool, namedForTwo);
        QFETCH(QString, bound);
        constexpr DWORD Id = 4242;
        // Two distinct identities, one for each of the two processes.
        const std::map<QChar, std::uint64_t> identities{{u'X', 11}, {u'Y', 12}};
        linuxos::ProcessBindings bindings;
        for (const QChar event : events) {
            if (event == u'r') {
                // A refused close is not a table call, so it starts none.
                bindings.CloseRefused(Id);
                continue;
            }
            // Every other event starts a table call. A dot binds nothing in it.
            bindings.BeginTableCall();
            if (event != u'.')
                bindings.Bind(Id, identities.at(event));
        }
        QCOMPARE(bindings.NamedForTwo(Id), namedForTwo);
        // The bound identity is always that of the last process that named the id, even when it is
        // named for two.
        QCOMPARE(bindings.BoundIdentity(Id), std::optional(identities.at(bound[0])));
    }
};

QTEST_GUILESS_MAIN(SocketTablesTest)
#include "tst_socket_tables.moc"
