#pragma once
// Puts in force, for its lifetime, a backend that passes every operation on
// to the one in force before it and notes a socket table that the system
// would not give. The lookups treat such a table as one without rows, as the
// window shows it; the command line must tell the two apart.

#include "platform/System.h"

class TableWatch final : public platform::System {
public:
    TableWatch();
    TableWatch(const TableWatch&) = delete;
    TableWatch& operator=(const TableWatch&) = delete;

    // Whether a table call failed since the last Reset.
    bool TableFailed() const { return failed_; }
    void Reset() { failed_ = false; }

    platform::DWORD GetExtendedTcpTable(void* table, platform::DWORD* size, platform::BOOL order,
                                        platform::ULONG af, platform::TCP_TABLE_CLASS tableClass,
                                        platform::ULONG reserved) override;
    platform::DWORD GetExtendedUdpTable(void* table, platform::DWORD* size, platform::BOOL order,
                                        platform::ULONG af, platform::UDP_TABLE_CLASS tableClass,
                                        platform::ULONG reserved) override;
    platform::HANDLE OpenProcess(platform::DWORD desiredAccess, platform::BOOL inheritHandle,
                                 platform::DWORD processId) override;
    platform::BOOL CloseHandle(platform::HANDLE handle) override;
    platform::BOOL TerminateProcess(platform::HANDLE process, platform::UINT exitCode) override;
    platform::DWORD WaitForSingleObject(platform::HANDLE process, platform::DWORD milliseconds) override;
    platform::BOOL QueryFullProcessImageNameW(platform::HANDLE process, platform::DWORD flags,
                                              platform::WCHAR* exeName, platform::DWORD* size) override;
    platform::DWORD GetModuleFileNameExW(platform::HANDLE process, platform::HMODULE module,
                                         platform::WCHAR* fileName, platform::DWORD size) override;
    platform::DWORD GetModuleFileNameA(platform::HMODULE module, char* fileName, platform::DWORD size) override;
    platform::BOOL GetVersionExA(platform::OSVERSIONINFOA* info) override;

private:
    platform::DWORD Noted(platform::DWORD answer);

    platform::System& inner_;
    platform::ScopedSystem inForce_;
    bool failed_ = false;
};
