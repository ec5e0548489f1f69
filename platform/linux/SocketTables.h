#pragma once
// Fresh snapshots of the IPv4 TCP and UDP socket tables with their owning
// processes, one row per holding process. The sockets come from the kernel's
// socket diagnostics (SockDiag.h), their holders from the owner map
// (SocketOwners.h).

#include <vector>

#include "../WinTypes.h"
#include "ProcessBindings.h"
#include "SockDiag.h"
#include "SocketOwners.h"

namespace platform::linuxos {

class SocketTables {
public:
    explicit SocketTables(ProcessBindings& bindings) : bindings_(bindings) {}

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
    DWORD ReadIpv4Sockets(std::uint8_t protocol, std::vector<Ipv4Socket>& sockets);

    ProcessBindings& bindings_;
    SocketOwners owners_;
    DiagChannel channel_;  // one netlink socket for every dump
};

}  // namespace platform::linuxos
