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
    // NO_ERROR with the rows in the kernel's order, or an error code. A socket
    // that several processes hold gives one row per process, lowest pid
    // first; one without a visible holder gives one row with pid 0.
    //
    // Every call takes its own snapshot, the size query of a lookup as well as
    // its table call. Serving the size query's snapshot to the table call
    // would need to know which call is which, and this layer is asked for rows
    // before the buffer protocol tells a size query from a table call; going
    // by time alone would also hand two separate lookups in quick succession
    // one snapshot. The second snapshot costs one kernel dump and one check
    // per owned row (a few milliseconds for thousands of sockets), and a table
    // that grew in the microseconds between the two is reported as such.
    DWORD Tcp(std::vector<MIB_TCPROW_OWNER_PID>& rows);
    DWORD Udp(std::vector<MIB_UDPROW_OWNER_PID>& rows);

    const SocketOwners& owners() const { return owners_; }

private:
    SocketOwners owners_;
};

}  // namespace platform::linuxos
