#pragma once
// The C library's pidfd calls. Its header of glibc 2.36 declares them without
// C linkage, so C++ would look for mangled names that do not exist.

#include <poll.h>

extern "C" {
#include <sys/pidfd.h>
}

namespace platform::linuxos {

// A pidfd turns readable once its process has ended, reaped or not.
inline bool PidfdHasEnded(int pidfd)
{
    pollfd ready{pidfd, POLLIN, 0};
    return ::poll(&ready, 1, 0) == 1 && (ready.revents & (POLLIN | POLLHUP)) != 0;
}

}  // namespace platform::linuxos
