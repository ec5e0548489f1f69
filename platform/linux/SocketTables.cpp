#include "SocketTables.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <future>
#include <new>
#include <optional>
#include <system_error>


namespace platform::linuxos {

namespace {

// The kernel's TCP state numbers.
enum KernelTcpState : std::uint8_t {
    TcpEstablished = 1,
    TcpSynSent,
    TcpSynRecv,
    TcpFinWait1,
    TcpFinWait2,
    TcpTimeWait,
    TcpClose,
    TcpCloseWait,
    TcpLastAck,
    TcpListen,
    TcpClosing,
    TcpNewSynRecv,     // a connection request not yet accepted
    TcpBoundInactive,  // bound, neither listening nor connected
};

// Every state, bound sockets that neither listen nor connect included: such
// a socket holds its local port as firmly as a listener does. Kernels before
// 6.5 do not know the last bit and leave those sockets out.
constexpr std::uint32_t SocketStates = ((1u << (TcpBoundInactive + 1)) - 1) & ~1u;

std::optional<DWORD> MibTcpState(std::uint8_t state)
{
    switch (state) {
    case TcpEstablished: return MIB_TCP_STATE_ESTAB;
    case TcpSynSent: return MIB_TCP_STATE_SYN_SENT;
    case TcpSynRecv:
    case TcpNewSynRecv: return MIB_TCP_STATE_SYN_RCVD;
    case TcpFinWait1: return MIB_TCP_STATE_FIN_WAIT1;
    case TcpFinWait2: return MIB_TCP_STATE_FIN_WAIT2;
    case TcpTimeWait: return MIB_TCP_STATE_TIME_WAIT;
    case TcpClose:
    case TcpBoundInactive: return MIB_TCP_STATE_CLOSED;
    case TcpCloseWait: return MIB_TCP_STATE_CLOSE_WAIT;
    case TcpLastAck: return MIB_TCP_STATE_LAST_ACK;
    case TcpListen: return MIB_TCP_STATE_LISTEN;
    case TcpClosing: return MIB_TCP_STATE_CLOSING;
    default: return std::nullopt;  // a state this table has no name for
    }
}

DWORD TableError(int error)
{
    return error == ENOMEM || error == ENOBUFS ? ERROR_NOT_ENOUGH_MEMORY : ERROR_GEN_FAILURE;
}

void AddIpv4Views(const std::vector<DiagSocket>& dump, std::vector<Ipv4Socket>& sockets)
{
    for (const DiagSocket& socket : dump)
        if (const auto view = Ipv4View(socket))
            sockets.push_back(*view);
}

// The holders among told (sorted by inode) of the socket with this inode.
std::span<const PortHolders::Holder> TheirHolders(std::span<const PortHolders::Holder> told, std::uint32_t inode)
{
    const auto [first, last] = std::ranges::equal_range(told, inode, {}, &PortHolders::Holder::inode);
    return {first, last};
}

}  // namespace

// The IPv4 view of every socket of a protocol. TCP comes in one pass over
// both families where the kernel offers it, since every pass walks the whole
// connection hash table; otherwise, and for UDP, the IPv4 sockets come first,
// then the IPv6 ones.
DWORD DumpIpv4Sockets(DiagChannel& channel, std::uint8_t protocol, std::vector<Ipv4Socket>& sockets)
{
    std::vector<DiagSocket> dump;
    if (protocol == IPPROTO_TCP && DumpSockets(channel, {protocol, AF_UNSPEC, SocketStates}, dump) == 0) {
        AddIpv4Views(dump, sockets);
        return NO_ERROR;
    }
    for (const std::uint8_t family : {AF_INET, AF_INET6}) {
        const int error = DumpSockets(channel, {protocol, family, SocketStates}, dump);
        // A kernel without IPv6 has no dump for it, and no IPv6 sockets.
        if (error == ENOENT && family == AF_INET6)
            continue;
        if (error != 0)
            return TableError(error);
        AddIpv4Views(dump, sockets);
    }
    return NO_ERROR;
}

// The rows of a table: rowOf gives a socket's row without its owner, or none
// for a socket the table leaves out; then one row per holder.
template <class Row, class RowOf>
DWORD SocketTables::ReadTable(std::uint8_t protocol, std::vector<Row>& rows, RowOf rowOf)
{
    rows.clear();
    try {
        std::vector<Ipv4Socket> sockets;
        // The kernel dumps the sockets while the owner map sweeps /proc;
        // without a thread for it, the call sweeps /proc itself afterwards.
        std::future<void> preparing;
        try {
            if (owners_.SweepDue())
                preparing = std::async(std::launch::async, [this] { owners_.Prepare(); });
        } catch (const std::system_error&) {
        }
        const DWORD error = DumpIpv4Sockets(channel_, protocol, sockets);
        if (preparing.valid())
            preparing.get();
        if (error != NO_ERROR)
            return error;
        std::vector<Row> ownerless;
        std::vector<std::uint16_t> ports;  // host order
        std::vector<std::uint32_t> inodes;
        for (const Ipv4Socket& socket : sockets)
            if (const auto row = rowOf(socket)) {
                ownerless.push_back(*row);
                ports.push_back(ntohs(socket.localPort));
                inodes.push_back(socket.inode);
            }
        const OwnerLists holders = owners_.ResolveTable(protocol, inodes);
        const std::vector<PortHolders::Holder> told = AskHelper(protocol, ports, inodes, holders);
        bindings_.BeginTableCall();
        const auto addRow = [&](const Row& row, DWORD pid, std::uint64_t identity) {
            rows.push_back(row);
            rows.back().dwOwningPid = pid;
            bindings_.Bind(pid, identity);
        };
        for (std::size_t i = 0; i < ownerless.size(); ++i) {
            const auto owners = holders.of(i);
            for (const SocketOwner& owner : owners)
                addRow(ownerless[i], owner.pid, owner.identity);
            const auto toldOf = owners.empty() ? TheirHolders(told, inodes[i]) : std::span<const PortHolders::Holder>();
            for (const PortHolders::Holder& holder : toldOf)
                addRow(ownerless[i], holder.pid, holder.identity);
            if (owners.empty() && toldOf.empty())
                rows.push_back(ownerless[i]);
        }
        return NO_ERROR;
    } catch (const std::bad_alloc&) {
        rows.clear();
        return ERROR_NOT_ENOUGH_MEMORY;
    }
}

std::vector<PortHolders::Holder> SocketTables::AskHelper(std::uint8_t protocol, std::span<const std::uint16_t> ports,
                                                         std::span<const std::uint32_t> inodes,
                                                         const OwnerLists& visible)
{
    // A socket with an open file but no holder in sight is held by a process
    // this one may not look into; one without a file (TIME_WAIT) by none.
    std::vector<PortHolders::AskedSocket> asked;
    if (helper_ != nullptr)
        for (std::size_t i = 0; i < inodes.size(); ++i)
            if (visible.of(i).empty() && inodes[i] != 0 && helper_->Serves(protocol, ports[i]))
                asked.push_back({ports[i], inodes[i]});
    if (asked.empty())
        return {};
    std::vector<PortHolders::Holder> told = helper_->SocketHolders(protocol, asked);
    // Each socket's holders keep the helper's order: lowest pid first.
    std::ranges::stable_sort(told, {}, &PortHolders::Holder::inode);
    return told;
}

DWORD SocketTables::Tcp(std::vector<MIB_TCPROW_OWNER_PID>& rows)
{
    return ReadTable(IPPROTO_TCP, rows, [](const Ipv4Socket& socket) -> std::optional<MIB_TCPROW_OWNER_PID> {
        const auto state = MibTcpState(socket.state);
        if (!state)
            return std::nullopt;
        return MIB_TCPROW_OWNER_PID{*state, socket.localAddress, socket.localPort, socket.remoteAddress,
                                    socket.remotePort, 0};
    });
}

DWORD SocketTables::Udp(std::vector<MIB_UDPROW_OWNER_PID>& rows)
{
    return ReadTable(IPPROTO_UDP, rows, [](const Ipv4Socket& socket) {
        return std::optional(MIB_UDPROW_OWNER_PID{socket.localAddress, socket.localPort, 0});
    });
}

}  // namespace platform::linuxos
