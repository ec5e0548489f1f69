/*
 * Reads and writes the standard streams on Windows. A console gets UTF-16 through WriteConsoleW
 * and ReadConsoleW, with conversion from and to UTF-8. Files and pipes get raw bytes. ReadLine
 * drops carriage returns, so lines ending in CRLF read the same as on POSIX.
 */
#include "Terminal.h"

#include <windows.h>

#include "platform/Utf8Text.h"

namespace {

bool IsConsole(HANDLE handle)
{
    DWORD mode = 0;
    // GetConsoleMode fails for files and pipes, which tells a console apart from them.
    return handle != INVALID_HANDLE_VALUE && handle != nullptr && ::GetConsoleMode(handle, &mode) != FALSE;
}

void WriteTo(DWORD which, std::string_view text)
{
    const HANDLE handle = ::GetStdHandle(which);
    if (IsConsole(handle)) {
        const std::u16string wide = platform::Utf8ToUtf16(text);
        std::size_t done = 0;
        while (done < wide.size()) {
            DWORD written = 0;
            // Writes at most 8192 UTF-16 units per call; done counts units and advances by what
            // the console accepted.
            const DWORD part = static_cast<DWORD>(std::min<std::size_t>(wide.size() - done, 8192));
            // A call that writes nothing ends the loop instead of repeating forever.
            if (::WriteConsoleW(handle, wide.data() + done, part, &written, nullptr) == FALSE || written == 0)
                return;
            done += written;
        }
        return;
    }
    while (!text.empty()) {
        DWORD written = 0;
        if (::WriteFile(handle, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) == FALSE
            || written == 0)
            return;  // a closed pipe: nobody reads what is left
        text.remove_prefix(written);
    }
}

}  // namespace

void WriteOut(std::string_view text) { WriteTo(STD_OUTPUT_HANDLE, text); }
void WriteErr(std::string_view text) { WriteTo(STD_ERROR_HANDLE, text); }

bool InputIsTerminal() { return IsConsole(::GetStdHandle(STD_INPUT_HANDLE)); }

std::optional<std::string> ReadLine()
{
    const HANDLE input = ::GetStdHandle(STD_INPUT_HANDLE);
    if (IsConsole(input)) {
        std::u16string line;
        for (;;) {
            char16_t unit;
            DWORD got = 0;
            // Reads one UTF-16 unit at a time; a surrogate pair arrives as two units and is joined
            // again by the conversion.
            if (::ReadConsoleW(input, &unit, 1, &got, nullptr) == FALSE || got == 0)
                return line.empty() ? std::nullopt : std::optional(platform::Utf16ToUtf8(line));
            if (unit == u'\n')
                return platform::Utf16ToUtf8(line);
            // Drops a carriage return wherever it occurs, not only before the newline.
            if (unit != u'\r')
                line += unit;
        }
    }
    std::string line;
    for (;;) {
        char c;
        DWORD got = 0;
        // One byte at a time, as on POSIX, so no input past the line is taken.
        if (::ReadFile(input, &c, 1, &got, nullptr) == FALSE || got == 0)
            return line.empty() ? std::nullopt : std::optional(line);
        if (c == '\n')
            return line;
        if (c != '\r')
            line += c;
    }
}
