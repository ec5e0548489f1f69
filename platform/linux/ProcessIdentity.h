#pragma once
// What tells one process from another that later gets the same id.

#include <cstdint>

namespace platform::linuxos {

// A number that names the process behind a pidfd for the whole boot: the
// pidfd's inode where pidfds live on their own file system (Linux 6.9 and
// later), otherwise the process's start time from its stat file at
// statPath, relative to dirFd (clock ticks: two processes that got one id
// within one tick look alike there). 0 when neither can be read.
std::uint64_t IdentityOf(int pidfd, int dirFd, const char* statPath);

// The process's start time from its stat file at statPath, relative to
// dirFd, in clock ticks plus one; 0 when it cannot be read.
std::uint64_t StartTimeOf(int dirFd, const char* statPath);

}  // namespace platform::linuxos
