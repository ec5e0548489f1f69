#pragma once
// What the tests against the real system look at besides the calls' results:
// the helper programs next to them, and what the process holds open.

#include <dirent.h>
#include <unistd.h>

#include <climits>
#include <cstddef>
#include <string>

#include "platform/System.h"
#include "platform/linux/LinuxSystem.h"

namespace realsys {

// A helper program built next to the running program.
inline std::string HelperPath(const char* name)
{
    char self[PATH_MAX];
    const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
    std::string path(self, length > 0 ? static_cast<std::size_t>(length) : 0);
    return path.substr(0, path.rfind('/') + 1) + name;
}

// The process handles the real backend holds open.
inline std::size_t OpenHandleCount()
{
    return dynamic_cast<platform::linuxos::LinuxSystem&>(platform::os()).OpenHandleCount();
}

// The file descriptors this process holds open.
inline std::size_t OpenDescriptorCount()
{
    std::size_t count = 0;
    if (DIR* folder = opendir("/proc/self/fd")) {
        while (const dirent* entry = readdir(folder))
            count += entry->d_name[0] != '.';
        closedir(folder);
    }
    return count;
}

}  // namespace realsys
