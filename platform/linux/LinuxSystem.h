#pragma once
// The real backend on Linux: socket tables from the kernel's socket diagnostics,
// owners and program paths from /proc, termination through pidfds.

#include <chrono>
#include <optional>
#include <thread>
#include <vector>

#include "../System.h"
#include "ProcessBindings.h"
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
    DWORD WaitForSingleObject(HANDLE process, DWORD milliseconds) override;
    BOOL QueryFullProcessImageNameW(HANDLE process, DWORD flags, WCHAR* exeName,
                                    DWORD* size) override;
    DWORD GetModuleFileNameExW(HANDLE process, HMODULE module, WCHAR* fileName,
                               DWORD size) override;
    DWORD GetModuleFileNameA(HMODULE module, char* fileName, DWORD size) override;
    BOOL GetVersionExA(OSVERSIONINFOA* info) override;

    // Process handles currently open (for leak checks).
    std::size_t OpenHandleCount() const { return processes_.OpenHandleCount(); }

    const ProcessBindings& bindings() const { return bindings_; }

private:
    // A snapshot that a size query took, kept for the table call that
    // follows it at once on the same thread, so that a lookup's two calls
    // see one table: one that grew in between cannot fail the second call.
    template <class Row>
    struct Snapshot {
        std::vector<Row> rows;
        std::thread::id thread;
        std::chrono::steady_clock::time_point takenAt;
    };
    template <class Table, class Row, class Take>
    DWORD HandOut(std::optional<Snapshot<Row>>& pending, void* table, DWORD* size, bool sorted, Take take);

    ProcessBindings bindings_;
    HelperClient helper_{bindings_};
    SocketTables tables_{bindings_, &helper_};
    Processes processes_{bindings_, &helper_};
    std::optional<Snapshot<MIB_TCPROW_OWNER_PID>> pendingTcp_;
    std::optional<Snapshot<MIB_UDPROW_OWNER_PID>> pendingUdp_;
};

}  // namespace platform::linuxos
