#pragma once
// Fresh snapshots of the IPv4 TCP and UDP socket tables with their owning
// processes, one row per holding process.

#include <vector>

#include "../WinTypes.h"

namespace platform::linuxos {

class SocketTables {
public:
    // NO_ERROR with the rows in the kernel's order, or an error code.
    DWORD Tcp(std::vector<MIB_TCPROW_OWNER_PID>& rows);
    DWORD Udp(std::vector<MIB_UDPROW_OWNER_PID>& rows);
};

}  // namespace platform::linuxos
