#include "Win32System.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>

#include "../Utf8Text.h"
#include "../WinApi.h"
#include "Calls.h"

namespace platform {

namespace win32 {

// The layer's records must be laid out as the system's; Calls.cpp checks the
// system's side against the same sizes.
static_assert(sizeof(OSVERSIONINFOA) == 148);
static_assert(sizeof(MIB_TCPROW_OWNER_PID) == 24 && sizeof(MIB_UDPROW_OWNER_PID) == 12);
static_assert(sizeof(MIB_TCP6ROW_OWNER_PID) == 56 && sizeof(MIB_UDP6ROW_OWNER_PID) == 28);

namespace {

// Ties the owner of every row of a table that a call has filled; the count
// is trusted only as far as the buffer that was offered reaches.
template <class Table, class Row>
void TieOwners(ProcessTies& ties, const void* table, DWORD offered)
{
    constexpr std::size_t rowsAt = offsetof(Table, table);
    if (offered < rowsAt)
        return;
    const auto* bytes = static_cast<const unsigned char*>(table);
    DWORD entries = 0;
    std::memcpy(&entries, bytes + offsetof(Table, dwNumEntries), sizeof entries);
    entries = static_cast<DWORD>(std::min<std::size_t>(entries, (offered - rowsAt) / sizeof(Row)));
    ties.BeginTableCall();
    for (DWORD i = 0; i < entries; ++i) {
        DWORD pid = 0;
        std::memcpy(&pid, bytes + rowsAt + i * sizeof(Row) + offsetof(Row, dwOwningPid), sizeof pid);
        ties.Tie(pid);
    }
}

// A filled table of owner rows of either family; other calls name no ids.
template <class Table4, class Row4, class Table6, class Row6, class Call>
DWORD CallAndTie(ProcessTies& ties, void* table, DWORD* size, ULONG af, bool ownerRows, Call call)
{
    const DWORD offered = size != nullptr ? *size : 0;
    const DWORD result = call();
    if (result != NO_ERROR || table == nullptr || !ownerRows)
        return result;
    if (af == AF_INET)
        TieOwners<Table4, Row4>(ties, table, offered);
    else if (af == TABLE_AF_INET6)
        TieOwners<Table6, Row6>(ties, table, offered);
    return result;
}

// Whether the system loads the module, and has the entry when one is named.
// A module the program imports stays loaded; another is let go again.
bool SystemHas(std::string_view moduleName, const char* procName)
{
    const Module module = CallLoadLibraryA(std::string(moduleName).c_str());
    if (module == nullptr)
        return false;
    const bool present = procName == nullptr || CallGetProcAddress(module, procName) != nullptr;
    CallFreeLibrary(module);
    return present;
}

}  // namespace

DWORD Win32System::GetExtendedTcpTable(void* table, DWORD* size, BOOL order, ULONG af,
                                       TCP_TABLE_CLASS tableClass, ULONG reserved)
{
    return CallAndTie<MIB_TCPTABLE_OWNER_PID, MIB_TCPROW_OWNER_PID, MIB_TCP6TABLE_OWNER_PID, MIB_TCP6ROW_OWNER_PID>(
        ties_, table, size, af, tableClass == TCP_TABLE_OWNER_PID_ALL,
        [&] { return CallGetExtendedTcpTable(table, size, order, af, tableClass, reserved); });
}

DWORD Win32System::GetExtendedUdpTable(void* table, DWORD* size, BOOL order, ULONG af,
                                       UDP_TABLE_CLASS tableClass, ULONG reserved)
{
    return CallAndTie<MIB_UDPTABLE_OWNER_PID, MIB_UDPROW_OWNER_PID, MIB_UDP6TABLE_OWNER_PID, MIB_UDP6ROW_OWNER_PID>(
        ties_, table, size, af, tableClass == UDP_TABLE_OWNER_PID,
        [&] { return CallGetExtendedUdpTable(table, size, order, af, tableClass, reserved); });
}

HANDLE Win32System::OpenProcess(DWORD desiredAccess, BOOL inheritHandle, DWORD processId)
{
    if (ties_.TiedToEndedProcess(processId)) {
        CallSetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return CallOpenProcess(desiredAccess, inheritHandle, processId);
}

BOOL Win32System::CloseHandle(HANDLE handle) { return CallCloseHandle(handle); }

BOOL Win32System::TerminateProcess(HANDLE process, UINT exitCode) { return CallTerminateProcess(process, exitCode); }

DWORD Win32System::WaitForSingleObject(HANDLE process, DWORD milliseconds)
{
    return CallWaitForSingleObject(process, milliseconds);
}

BOOL Win32System::QueryFullProcessImageNameW(HANDLE process, DWORD flags, WCHAR* exeName, DWORD* size)
{
    return CallQueryFullProcessImageNameW(process, flags, exeName, size);
}

DWORD Win32System::GetModuleFileNameExW(HANDLE process, HMODULE module, WCHAR* fileName, DWORD size)
{
    return CallGetModuleFileNameExW(process, module, fileName, size);
}

DWORD Win32System::GetModuleFileNameA(HMODULE module, char* fileName, DWORD size)
{
    return CallGetModuleFileNameA(module, fileName, size);
}

BOOL Win32System::GetVersionExA(OSVERSIONINFOA* info) { return CallGetVersionExA(info); }

bool Win32System::ModulePresent(std::string_view moduleName) const { return SystemHas(moduleName, nullptr); }

bool Win32System::EntryPresent(std::string_view moduleName, std::string_view procName) const
{
    return SystemHas(moduleName, std::string(procName).c_str());
}

}  // namespace win32

// The parts of the API outside the table: the system's own.

DWORD GetLastError() { return win32::CallGetLastError(); }
void SetLastError(DWORD code) { win32::CallSetLastError(code); }

std::string SysErrorMessage(DWORD code)
{
    std::u16string text = win32::CallFormatMessageW(code);
    while (!text.empty() && (text.back() <= u' ' || text.back() == u'.'))
        text.pop_back();
    return Utf16ToUtf8(text);
}

DWORD GetFileAttributesW(const WCHAR* fileName) { return win32::CallGetFileAttributesW(fileName); }

DWORD GetModuleFileNameW(HMODULE module, WCHAR* fileName, DWORD size)
{
    return win32::CallGetModuleFileNameW(module, fileName, size);
}

System& RealSystem()
{
    static win32::Win32System real;
    return real;
}

}  // namespace platform
