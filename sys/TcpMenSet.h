#pragma once
// Which processes hold a local IPv4 TCP or UDP port right now, and the program
// path of a process. A port is held by IPv4 sockets and by IPv6 sockets that
// serve IPv4 too; the addresses of the latter are in IPv6 text form.

#include <cstdint>
#include <string>
#include <vector>

// One TCP socket whose local port matched.
struct TCP_ProgramType {
    std::u16string ProgramPath;  // empty when the path could not be obtained
    std::uint32_t ProcessId = 0;
    std::string LocalAddress;
    std::string RemoteAddress;
    std::uint16_t RemotePort = 0;  // network byte order, as the table holds it
};

// One UDP socket whose local port matched.
struct UDP_ProgramType {
    std::u16string ProgramPath;
    std::uint32_t ProcessId = 0;
};

// Counted lists: only Items[0 .. Count-1] are valid; a lookup that finds
// nothing leaves the elements of an earlier one behind Count.
struct TCP_PROGRAM_LISTE_TYPE {
    std::int32_t Count = 0;
    std::vector<TCP_ProgramType> Items;
};

struct UDP_PROGRAM_LISTE_TYPE {
    std::int32_t Count = 0;
    std::vector<UDP_ProgramType> Items;
};

// One item per socket on the port, from fresh snapshots of the tables (the
// IPv4 table's sockets first, then the IPv6 table's); true when at least one
// matched. A table that grows between the size query and the table call is
// asked again, a bounded number of times. The TCP lookup reports its own errors in a
// message box; the UDP lookup lets them pass.
bool GetTcpPortOwners(std::uint16_t port, TCP_PROGRAM_LISTE_TYPE& list);
bool GetUdpPortOwners(std::uint16_t port, UDP_PROGRAM_LISTE_TYPE& list);

// The full program path of a process; raises EOSError when the system refuses.
// On a system older than major version 5 it leaves path as it is.
void GetProcessImagePath(std::uint32_t processId, std::u16string& path);

// psapi.dll, needed by the path lookup on systems of major version 5.
void LoadPsapi();
void UnloadPsapi();

// Start and end of the unit: the system's major version is read once at start,
// and what the unit loaded is released at the end.
void InitializeTcpMenSet();
void FinalizeTcpMenSet();
