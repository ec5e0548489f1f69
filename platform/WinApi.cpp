/*
 * Implements each operating-system call by passing its arguments to the matching member of os()
 * and returning that member's result as it is. Nothing is checked, converted or retried here, so
 * results and the last error come from whichever backend os() returns.
 */
#include "WinApi.h"

#include "System.h"

namespace platform {

// WINAPI has to match the declaration in WinApi.h. On 32-bit Windows it makes this function
// __stdcall, so its address has the same type as PFN_GetExtendedTcpTable.
DWORD WINAPI GetExtendedTcpTable(void* table, DWORD* size, BOOL order, ULONG af,
                                 TCP_TABLE_CLASS tableClass, ULONG reserved)
{
    return os().GetExtendedTcpTable(table, size, order, af, tableClass, reserved);
}

DWORD WINAPI GetExtendedUdpTable(void* table, DWORD* size, BOOL order, ULONG af,
                                 UDP_TABLE_CLASS tableClass, ULONG reserved)
{
    return os().GetExtendedUdpTable(table, size, order, af, tableClass, reserved);
}

HANDLE OpenProcess(DWORD desiredAccess, BOOL inheritHandle, DWORD processId)
{
    return os().OpenProcess(desiredAccess, inheritHandle, processId);
}

BOOL CloseHandle(HANDLE handle) { return os().CloseHandle(handle); }

BOOL TerminateProcess(HANDLE process, UINT exitCode)
{
    return os().TerminateProcess(process, exitCode);
}

// Callers compare the answer with WAIT_OBJECT_0, WAIT_TIMEOUT and WAIT_FAILED from WinTypes.h.
DWORD WaitForSingleObject(HANDLE process, DWORD milliseconds)
{
    return os().WaitForSingleObject(process, milliseconds);
}

// This function and GetModuleFileNameExW keep WINAPI for the same reason, and match
// PFN_QueryFullProcessImageNameW and PFN_GetModuleFileNameExW.
BOOL WINAPI QueryFullProcessImageNameW(HANDLE process, DWORD flags, WCHAR* exeName, DWORD* size)
{
    return os().QueryFullProcessImageNameW(process, flags, exeName, size);
}

DWORD WINAPI GetModuleFileNameExW(HANDLE process, HMODULE module, WCHAR* fileName, DWORD size)
{
    return os().GetModuleFileNameExW(process, module, fileName, size);
}

DWORD GetModuleFileNameA(HMODULE module, char* fileName, DWORD size)
{
    return os().GetModuleFileNameA(module, fileName, size);
}

BOOL GetVersionExA(OSVERSIONINFOA* info) { return os().GetVersionExA(info); }

HMODULE LoadLibraryA(const char* fileName) { return os().LoadLibraryA(fileName); }
HMODULE GetModuleHandleA(const char* moduleName) { return os().GetModuleHandleA(moduleName); }
FARPROC GetProcAddress(HMODULE module, const char* procName)
{
    return os().GetProcAddress(module, procName);
}
BOOL FreeLibrary(HMODULE module) { return os().FreeLibrary(module); }

const char* inet_ntoa(IN_ADDR address) { return os().inet_ntoa(address); }

}  // namespace platform
