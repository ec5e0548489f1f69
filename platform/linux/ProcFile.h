#pragma once
// One read of a small /proc file, which the kernel hands out whole.

#include <fcntl.h>
#include <unistd.h>

#include <span>
#include <string_view>

#include "UniqueFd.h"

namespace platform::linuxos {

// The text of the file at path, relative to dirFd, as far as it fits the
// buffer; empty when it cannot be read.
inline std::string_view ReadProcFile(int dirFd, const char* path, std::span<char> buffer)
{
    const UniqueFd file(::openat(dirFd, path, O_RDONLY | O_CLOEXEC));
    const ssize_t length = file ? ::read(file.get(), buffer.data(), buffer.size()) : -1;
    return length > 0 ? std::string_view(buffer.data(), static_cast<std::size_t>(length)) : std::string_view();
}

// The text of a stat file from its field `number` (counted from 1, 3 or
// more) on; empty when the text is cut short. The command name in field 2
// may hold blanks and parentheses, so the fields are counted from its
// closing parenthesis.
inline std::string_view StatFieldOn(std::string_view stat, int number)
{
    const auto nameEnd = stat.rfind(')');
    if (nameEnd == std::string_view::npos)
        return {};
    stat.remove_prefix(nameEnd + 1);
    for (int field = 2; field < number; ++field) {
        const auto blank = stat.find(' ');
        if (blank == std::string_view::npos)
            return {};
        stat.remove_prefix(blank + 1);
    }
    return stat;
}

}  // namespace platform::linuxos
