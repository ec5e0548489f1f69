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

// The sockets that these rings of process pid have as registered files,
// sorted and unique.
std::vector<std::uint32_t> RingFilesOf(int proc, DWORD pid, std::span<const RingDescriptor> rings);

// The sockets that process pid maps, sorted and unique.
std::vector<std::uint32_t> MappedSocketsOf(int proc, DWORD pid);

}  // namespace platform::linuxos
