#include "SocketTables.h"

namespace platform::linuxos {

DWORD SocketTables::Tcp(std::vector<MIB_TCPROW_OWNER_PID>& rows)
{
    rows.clear();
    return ERROR_GEN_FAILURE;
}

DWORD SocketTables::Udp(std::vector<MIB_UDPROW_OWNER_PID>& rows)
{
    rows.clear();
    return ERROR_GEN_FAILURE;
}

}  // namespace platform::linuxos
