#include "ProcessIdentity.h"

#include <sys/stat.h>
#include <sys/vfs.h>

#include <charconv>
#include <string_view>

#include "ProcFile.h"

namespace platform::linuxos {

namespace {

constexpr long PidFsMagic = 0x50494446;

// Where pidfds live is a property of the running kernel: asked once.
bool PidfdsHaveInodesOfTheirOwn(int pidfd)
{
    static const bool own = [pidfd] {
        struct statfs fileSystem {};
        return ::fstatfs(pidfd, &fileSystem) == 0 && fileSystem.f_type == PidFsMagic;
    }();
    return own;
}

}  // namespace

std::uint64_t IdentityOf(int pidfd, int dirFd, const char* statPath)
{
    struct stat status {};
    if (PidfdsHaveInodesOfTheirOwn(pidfd) && ::fstat(pidfd, &status) == 0)
        return status.st_ino;
    return StartTimeOf(dirFd, statPath);
}

// Field 22 of the stat file.
std::uint64_t StartTimeOf(int dirFd, const char* statPath)
{
    char text[1024];
    const std::string_view rest = StatFieldOn(ReadProcFile(dirFd, statPath, text), 22);
    if (rest.empty())
        return 0;
    std::uint64_t ticks = 0;
    const auto parsed = std::from_chars(rest.data(), rest.data() + rest.size(), ticks);
    return parsed.ec == std::errc() ? ticks + 1 : 0;  // + 1: a start at tick 0 is still known
}

}  // namespace platform::linuxos
