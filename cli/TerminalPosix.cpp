/*
 * Reads and writes the standard streams with POSIX calls, passing bytes through unchanged.
 */
#include "Terminal.h"

#include <unistd.h>

#include <cerrno>

namespace {

void WriteAll(int fd, std::string_view text)
{
    while (!text.empty()) {
        // Retries on EINTR and resumes after a partial write.
        const ssize_t written = ::write(fd, text.data(), text.size());
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return;  // a closed pipe: nobody reads what is left
        text.remove_prefix(static_cast<std::size_t>(written));
    }
}

}  // namespace

void WriteOut(std::string_view text) { WriteAll(STDOUT_FILENO, text); }
void WriteErr(std::string_view text) { WriteAll(STDERR_FILENO, text); }

bool InputIsTerminal() { return ::isatty(STDIN_FILENO) == 1; }

std::optional<std::string> ReadLine()
{
    std::string line;
    for (;;) {
        char c;
        // Reads one byte at a time, so nothing past the newline is taken from standard input.
        const ssize_t got = ::read(STDIN_FILENO, &c, 1);
        if (got < 0 && errno == EINTR)
            continue;
        // A last line with no newline is still returned; none is returned only when nothing at all
        // was read.
        if (got <= 0)
            return line.empty() ? std::nullopt : std::optional(line);
        if (c == '\n')
            return line;
        line += c;
    }
}
