#include "ProcessIdentity.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/vfs.h>

#include <charconv>
#include <string_view>

#include "UniqueFd.h"

namespace platform::linuxos {

namespace {

constexpr long PidFsMagic = 0x50494446;

// Field 22 of a stat file; the command name in field 2 may hold blanks and
// parentheses, so the fields are counted from its closing parenthesis.
std::uint64_t StartTime(int dirFd, const char* statPath)
{
    const UniqueFd file(::openat(dirFd, statPath, O_RDONLY | O_CLOEXEC));
    char text[1024];
    const ssize_t length = file ? ::read(file.get(), text, sizeof text) : -1;
    if (length <= 0)
        return 0;
    std::string_view rest(text, static_cast<std::size_t>(length));
    const auto nameEnd = rest.rfind(')');
    if (nameEnd == std::string_view::npos)
        return 0;
    rest.remove_prefix(nameEnd + 1);
    for (int field = 2; field < 22; ++field) {
        const auto blank = rest.find(' ');
        if (blank == std::string_view::npos)
            return 0;
        rest.remove_prefix(blank + 1);
    }
    std::uint64_t ticks = 0;
    const auto parsed = std::from_chars(rest.data(), rest.data() + rest.size(), ticks);
    return parsed.ec == std::errc() ? ticks + 1 : 0;  // + 1: a start at tick 0 is still known
}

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
    return StartTime(dirFd, statPath);
}

}  // namespace platform::linuxos
