#pragma once
// The operating-system operations the services call, by their Windows names and
// with Windows semantics (results, last error, error codes). The table's
// operations forward to the backend in force (System.h); the last error, its
// texts, the file test and the program's own path in UTF-16 are defined in the
// backend folder of the system the program is built for (on Linux the own path
// is the 8-bit one of the backend in force, decoded). The last error is per
// thread.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <string>

#include "WinTypes.h"

namespace platform {

DWORD GetLastError();
void SetLastError(DWORD code);

// The system's description of an error code in UTF-8, at most 255 characters,
// without trailing blanks, control characters and full stops; empty for a code
// the system does not know.
std::string SysErrorMessage(DWORD code);

// The entries that run-time binding hands out (System.h) are in the system's
// calling convention, as the types they are called through (WinTypes.h).
DWORD WINAPI GetExtendedTcpTable(void* table, DWORD* size, BOOL order, ULONG af,
                                 TCP_TABLE_CLASS tableClass, ULONG reserved);
DWORD WINAPI GetExtendedUdpTable(void* table, DWORD* size, BOOL order, ULONG af,
                                 UDP_TABLE_CLASS tableClass, ULONG reserved);

HANDLE OpenProcess(DWORD desiredAccess, BOOL inheritHandle, DWORD processId);
BOOL CloseHandle(HANDLE handle);
BOOL TerminateProcess(HANDLE process, UINT exitCode);
DWORD WaitForSingleObject(HANDLE process, DWORD milliseconds);
BOOL WINAPI QueryFullProcessImageNameW(HANDLE process, DWORD flags, WCHAR* exeName, DWORD* size);
DWORD WINAPI GetModuleFileNameExW(HANDLE process, HMODULE module, WCHAR* fileName, DWORD size);
DWORD GetModuleFileNameA(HMODULE module, char* fileName, DWORD size);
// The running program's own file (module null) in UTF-16, every letter kept.
DWORD GetModuleFileNameW(HMODULE module, WCHAR* fileName, DWORD size);
BOOL GetVersionExA(OSVERSIONINFOA* info);

HMODULE LoadLibraryA(const char* fileName);
HMODULE GetModuleHandleA(const char* moduleName);
FARPROC GetProcAddress(HMODULE module, const char* procName);
BOOL FreeLibrary(HMODULE module);

// Attributes of a file or folder by path; INVALID_FILE_ATTRIBUTES when there
// is none or it cannot be examined.
DWORD GetFileAttributesW(const WCHAR* fileName);

// The bytes of an integer in reverse order: the library's own where the
// language version has it, shifts otherwise (every compiler turns them into
// its one swap instruction).
template <class Integer>
constexpr Integer ByteSwapped(Integer value)
{
#if defined(__cpp_lib_byteswap)
    return std::byteswap(value);
#else
    Integer swapped = 0;
    for (std::size_t i = 0; i < sizeof value; ++i)
        swapped = static_cast<Integer>(swapped << 8 | (value >> (8 * i) & 0xFF));
    return swapped;
#endif
}

// Byte order. The names are parenthesised so that the C library's macros of
// the same names, where a file includes them too, leave these alone.
constexpr std::uint16_t(ntohs)(std::uint16_t netShort)
{
    return std::endian::native == std::endian::little ? ByteSwapped(netShort) : netShort;
}
constexpr std::uint16_t(htons)(std::uint16_t hostShort) { return (ntohs)(hostShort); }
constexpr std::uint32_t(ntohl)(std::uint32_t netLong)
{
    return std::endian::native == std::endian::little ? ByteSwapped(netLong) : netLong;
}
constexpr std::uint32_t(htonl)(std::uint32_t hostLong) { return (ntohl)(hostLong); }

const char* inet_ntoa(IN_ADDR address);

}  // namespace platform
