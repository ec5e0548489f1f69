// The parts of the Windows-shaped API that belong to the Linux backend itself
// rather than to the table of operations: the last error, its texts, the file
// test, the program's own path in UTF-16, and the real backend.

#include <sys/stat.h>

#include <algorithm>
#include <map>
#include <string>

#include "../Utf8Text.h"
#include "../WinApi.h"
#include "LinuxSystem.h"
#include "Utf8.h"

namespace platform {

namespace {
thread_local DWORD lastError = NO_ERROR;

// Longer than any path the kernel hands out for a program.
constexpr DWORD LongestOwnPath = 4096;
}  // namespace

DWORD GetLastError() { return lastError; }
void SetLastError(DWORD code) { lastError = code; }

std::string SysErrorMessage(DWORD code)
{
    // The codes this layer produces; texts as Windows words them.
    static const std::map<DWORD, std::string> texts = {
        {NO_ERROR, "The operation completed successfully"},
        {ERROR_FILE_NOT_FOUND, "The system cannot find the file specified"},
        {ERROR_ACCESS_DENIED, "Access is denied"},
        {ERROR_INVALID_HANDLE, "The handle is invalid"},
        {ERROR_NOT_ENOUGH_MEMORY, "Not enough memory resources are available to process this command"},
        {ERROR_GEN_FAILURE, "A device attached to the system is not functioning"},
        {ERROR_INVALID_PARAMETER, "The parameter is incorrect"},
        {ERROR_INSUFFICIENT_BUFFER, "The data area passed to a system call is too small"},
        {ERROR_MOD_NOT_FOUND, "The specified module could not be found"},
        {ERROR_PROC_NOT_FOUND, "The specified procedure could not be found"},
        {WAIT_TIMEOUT, "The wait operation timed out"},
        {ERROR_PARTIAL_COPY, "Only part of a ReadProcessMemory or WriteProcessMemory request was completed"},
    };
    const auto found = texts.find(code);
    return found == texts.end() ? std::string() : found->second;
}

DWORD GetFileAttributesW(const WCHAR* fileName)
{
    struct stat status {};
    if (fileName == nullptr || ::stat(Utf16ToUtf8(fileName).c_str(), &status) != 0) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return INVALID_FILE_ATTRIBUTES;
    }
    return S_ISDIR(status.st_mode) ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_NORMAL;
}

// The 8-bit path of the backend in force, which on Linux is UTF-8, in UTF-16;
// cut to the buffer as the 8-bit call cuts it.
DWORD GetModuleFileNameW(HMODULE module, WCHAR* fileName, DWORD size)
{
    if (fileName == nullptr || size == 0)
        return GetModuleFileNameA(module, nullptr, size);
    std::string bytes(LongestOwnPath, '\0');
    const DWORD length = GetModuleFileNameA(module, bytes.data(), LongestOwnPath);
    if (length == 0)
        return 0;
    const std::u16string path = linuxos::Utf8ToUtf16(std::string_view(bytes.data(), length));
    const std::size_t copied = std::min<std::size_t>(size - 1, path.size());
    std::copy_n(path.begin(), copied, fileName);
    fileName[copied] = u'\0';
    if (copied < path.size())
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return static_cast<DWORD>(copied);
}

System& RealSystem()
{
    static linuxos::LinuxSystem real;
    return real;
}

}  // namespace platform
