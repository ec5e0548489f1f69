#pragma once
// Fresh snapshots of the IPv4 TCP and UDP socket tables with their owning
// processes, one row per holding process. The sockets come from the kernel's
// socket diagnostics (SockDiag.h), their holders from the owner map
// (SocketOwners.h), and for sockets that show no visible holder to a process
// that is not root, from the privileged helper (HelperClient.h).

#include <vector>

#include "../WinTypes.h"
#include "HelperClient.h"
#include "ProcessBindings.h"
#include "SockDiag.h"
#include "SocketOwners.h"

namespace platform::linuxos {

// The IPv4 view of every socket of a protocol (NO_ERROR), or an error code.
DWORD DumpIpv4Sockets(DiagChannel& channel, std::uint8_t protocol, std::vector<Ipv4Socket>& sockets);

class SocketTables {
public:
    // Without a helper, sockets this process cannot see the holders of show none.
    explicit SocketTables(ProcessBindings& bindings, HelperClient* helper = nullptr)
        : bindings_(bindings), helper_(helper)
    {
    }

    // NO_ERROR with the rows in the kernel's order, or an error code. A socket
    // that several processes hold gives one row per process, lowest pid
    // first; one without a visible holder gives one row with pid 0. Every
    // call takes a snapshot of its own and binds the ids it names.
    DWORD Tcp(std::vector<MIB_TCPROW_OWNER_PID>& rows);
    DWORD Udp(std::vector<MIB_UDPROW_OWNER_PID>& rows);

    const SocketOwners& owners() const { return owners_; }

private:
    template <class Row, class RowOf>
    DWORD ReadTable(std::uint8_t protocol, std::vector<Row>& rows, RowOf rowOf);
    // The helper's holders of the sockets that have no visible one; socket i
    // has the local port ports[i] (host order) and the inode inodes[i].
    std::vector<PortHolders::Holder> AskHelper(std::uint8_t protocol, std::span<const std::uint16_t> ports,
                                               std::span<const std::uint32_t> inodes, const OwnerLists& visible);

    ProcessBindings& bindings_;
    HelperClient* helper_;
    SocketOwners owners_;
    DiagChannel channel_;  // one netlink socket for every dump
};

}  // namespace platform::linuxos
