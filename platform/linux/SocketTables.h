#pragma once
// Fresh snapshots of the IPv4 TCP and UDP socket tables with their owning
// processes, one row per holding process. The sockets come from the kernel's
// socket diagnostics (SockDiag.h), their holders from the owner map
// (SocketOwners.h).

#include <vector>

#include "../WinTypes.h"
#include "SocketOwners.h"

namespace platform::linuxos {

class SocketTables {
public:
    // NO_ERROR with the rows in the kernel's order, or an error code. Every
    // call takes its own snapshot of the kernel's table. A socket that several
    // processes hold gives one row per process, lowest pid first; one without
    // a visible holder gives one row with pid 0.
    DWORD Tcp(std::vector<MIB_TCPROW_OWNER_PID>& rows);
    DWORD Udp(std::vector<MIB_UDPROW_OWNER_PID>& rows);

    const SocketOwners& owners() const { return owners_; }

private:
    SocketOwners owners_;
};

}  // namespace platform::linuxos
