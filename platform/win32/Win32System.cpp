#include "Win32System.h"

#include "../Utf8Text.h"
#include "../WinApi.h"
#include "Calls.h"

namespace platform {

namespace win32 {

// The layer's records must be laid out as the system's; Calls.cpp checks the
// system's side against the same sizes.
static_assert(sizeof(OSVERSIONINFOA) == 148);
static_assert(sizeof(MIB_TCPROW_OWNER_PID) == 24 && sizeof(MIB_UDPROW_OWNER_PID) == 12);

DWORD Win32System::GetExtendedTcpTable(void* table, DWORD* size, BOOL order, ULONG af,
                                       TCP_TABLE_CLASS tableClass, ULONG reserved)
{
    return CallGetExtendedTcpTable(table, size, order, af, tableClass, reserved);
}

DWORD Win32System::GetExtendedUdpTable(void* table, DWORD* size, BOOL order, ULONG af,
                                       UDP_TABLE_CLASS tableClass, ULONG reserved)
{
    return CallGetExtendedUdpTable(table, size, order, af, tableClass, reserved);
}

HANDLE Win32System::OpenProcess(DWORD desiredAccess, BOOL inheritHandle, DWORD processId)
{
    return CallOpenProcess(desiredAccess, inheritHandle, processId);
}

BOOL Win32System::CloseHandle(HANDLE handle) { return CallCloseHandle(handle); }

BOOL Win32System::TerminateProcess(HANDLE process, UINT exitCode) { return CallTerminateProcess(process, exitCode); }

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

HMODULE Win32System::LoadLibraryA(const char* fileName) { return CallLoadLibraryA(fileName); }
HMODULE Win32System::GetModuleHandleA(const char* moduleName) { return CallGetModuleHandleA(moduleName); }
FARPROC Win32System::GetProcAddress(HMODULE module, const char* procName)
{
    return CallGetProcAddress(module, procName);
}
BOOL Win32System::FreeLibrary(HMODULE module) { return CallFreeLibrary(module); }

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
