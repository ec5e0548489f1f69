#pragma once
// The real backend on Windows: every operation passes to the system
// (kernel32, iphlpapi, psapi) through Calls.h, with the system's own last
// error, also when it is bound at run time; the table calls tie the ids they
// name to their processes, and opening an id checks the tie (ProcessTies.h).

#include "../System.h"
#include "ProcessTies.h"

namespace platform::win32 {

class Win32System final : public System {
public:
    DWORD GetExtendedTcpTable(void* table, DWORD* size, BOOL order, ULONG af,
                              TCP_TABLE_CLASS tableClass, ULONG reserved) override;
    DWORD GetExtendedUdpTable(void* table, DWORD* size, BOOL order, ULONG af,
                              UDP_TABLE_CLASS tableClass, ULONG reserved) override;

    HANDLE OpenProcess(DWORD desiredAccess, BOOL inheritHandle, DWORD processId) override;
    BOOL CloseHandle(HANDLE handle) override;
    BOOL TerminateProcess(HANDLE process, UINT exitCode) override;
    DWORD WaitForSingleObject(HANDLE process, DWORD milliseconds) override;
    BOOL QueryFullProcessImageNameW(HANDLE process, DWORD flags, WCHAR* exeName,
                                    DWORD* size) override;
    DWORD GetModuleFileNameExW(HANDLE process, HMODULE module, WCHAR* fileName,
                               DWORD size) override;
    DWORD GetModuleFileNameA(HMODULE module, char* fileName, DWORD size) override;
    BOOL GetVersionExA(OSVERSIONINFOA* info) override;

protected:
    // Run-time binding hands out the layer's own entries, as on every system,
    // so that a bound call passes through this backend too (a table call ties
    // its ids); each only where the system has the module and the entry.
    bool ModulePresent(std::string_view moduleName) const override;
    bool EntryPresent(std::string_view moduleName, std::string_view procName) const override;

private:
    ProcessTies ties_;
};

}  // namespace platform::win32
