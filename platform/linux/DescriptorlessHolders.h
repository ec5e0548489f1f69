#pragma once
// Sockets that a process keeps although no descriptor of it names them: as a
// registered file of an io_uring instance whose descriptor it holds (the
// ring's fdinfo lists its registered files), or as a memory mapping of the
// socket (its maps file names the mapped file).

#include <cstdint>
#include <span>
#include <vector>

#include "../WinTypes.h"

namespace platform::linuxos {

// A descriptor of an io_uring instance, in the table that thread tid uses.
struct RingDescriptor {
    DWORD tid;
    std::uint32_t fd;
};

// Adds to found each of the wanted sockets (sorted) that one of these rings
// of process pid has as a registered file.
void AddRingFiles(int proc, DWORD pid, std::span<const RingDescriptor> rings,
                  std::span<const std::uint32_t> wanted, std::vector<std::uint32_t>& found);

// Adds to found each of the wanted sockets (sorted) that process pid maps.
void AddMappedSockets(int proc, DWORD pid, std::span<const std::uint32_t> wanted,
                      std::vector<std::uint32_t>& found);

}  // namespace platform::linuxos
