#pragma once
// The real backend on Linux: socket tables from the kernel's socket diagnostics,
// owners and program paths from /proc, termination through pidfds.

#include "../System.h"
#include "Processes.h"
#include "SocketTables.h"

namespace platform::linuxos {

class LinuxSystem final : public System {
public:
    DWORD GetExtendedTcpTable(void* table, DWORD* size, BOOL order, ULONG af,
                              TCP_TABLE_CLASS tableClass, ULONG reserved) override;
    DWORD GetExtendedUdpTable(void* table, DWORD* size, BOOL order, ULONG af,
                              UDP_TABLE_CLASS tableClass, ULONG reserved) override;

    HANDLE OpenProcess(DWORD desiredAccess, BOOL inheritHandle, DWORD processId) override;
    BOOL CloseHandle(HANDLE handle) override;
    BOOL TerminateProcess(HANDLE process, UINT exitCode) override;
    BOOL QueryFullProcessImageNameW(HANDLE process, DWORD flags, WCHAR* exeName,
                                    DWORD* size) override;
    DWORD GetModuleFileNameExW(HANDLE process, HMODULE module, WCHAR* fileName,
                               DWORD size) override;
    DWORD GetModuleFileNameA(HMODULE module, char* fileName, DWORD size) override;
    BOOL GetVersionExA(OSVERSIONINFOA* info) override;

    // Process handles currently open (for leak checks).
    std::size_t OpenHandleCount() const { return processes_.OpenHandleCount(); }

private:
    SocketTables tables_;
    Processes processes_;
};

}  // namespace platform::linuxos
