#include "LinuxSystem.h"

#include <cstddef>
#include <cstring>
#include <type_traits>
#include <utility>

#include "../TableBuffer.h"
#include "../WinApi.h"

namespace platform::linuxos {

namespace {

// "At once": the lookup allocates its buffer between the two calls, nothing more.
constexpr auto AtOnce = std::chrono::milliseconds(100);

template <class Table, class Row>
std::size_t BytesFor(const std::vector<Row>& rows)
{
    return offsetof(Table, table) + rows.size() * sizeof(Row);
}

// The IPv6 tables hold no rows here. The IPv4 tables already show every
// socket that holds an IPv4 port, the IPv6 sockets that serve IPv4 too among
// them, decided by the kernel's IPV6_V6ONLY flag (SockDiag.h). A reader
// written for Windows, whose IPv6 table carries no such flag, takes every
// socket of the IPv6 table bound to :: or to a mapped address for an IPv4
// holder. Of the sockets left for such a table, the dual-stack ones would be
// listed twice and the v6-only ones on :: would be listed though they hold no
// IPv4 port; the rest are never read. So the exact answer is an empty table,
// and it costs no dump.
template <class Table, class Row>
DWORD EmptyIpv6Table(void* table, DWORD* size)
{
    return CopyTableOut<Table>(std::vector<Row>{}, table, size);
}

}  // namespace

template <class Table, class Row, class Take>
DWORD LinuxSystem::HandOut(std::optional<Snapshot<Row>>& pending, void* table, DWORD* size, bool sorted, Take take)
{
    // Any other table call in between breaks the pair.
    std::optional<Snapshot<Row>> kept = std::exchange(pending, std::nullopt);
    pendingTcp_.reset();
    pendingUdp_.reset();
    const bool pairsUp = kept && kept->thread == std::this_thread::get_id()
        && std::chrono::steady_clock::now() - kept->takenAt < AtOnce && table != nullptr
        && *size >= BytesFor<Table>(kept->rows);
    Snapshot<Row> snapshot{{}, std::this_thread::get_id(), {}};
    if (pairsUp)
        snapshot.rows = std::move(kept->rows);
    else if (const DWORD error = take(snapshot.rows); error != NO_ERROR)
        return error;
    // "At once" counts from the end of the size query, however long it took.
    snapshot.takenAt = std::chrono::steady_clock::now();
    if constexpr (std::is_same_v<Row, MIB_TCPROW_OWNER_PID>)
        if (sorted)
            SortTcpRows(snapshot.rows);
    const DWORD result = CopyTableOut<Table>(snapshot.rows, table, size);
    if (result == ERROR_INSUFFICIENT_BUFFER)
        pending = std::move(snapshot);
    return result;
}

DWORD LinuxSystem::GetExtendedTcpTable(void* table, DWORD* size, BOOL order, ULONG af,
                                       TCP_TABLE_CLASS tableClass, ULONG reserved)
{
    if (size == nullptr || (af != AF_INET && af != TABLE_AF_INET6) || tableClass != TCP_TABLE_OWNER_PID_ALL
        || reserved != 0)
        return ERROR_INVALID_PARAMETER;
    if (af == TABLE_AF_INET6)
        return EmptyIpv6Table<MIB_TCP6TABLE_OWNER_PID, MIB_TCP6ROW_OWNER_PID>(table, size);
    return HandOut<MIB_TCPTABLE_OWNER_PID>(pendingTcp_, table, size, order != FALSE,
                                           [&](auto& rows) { return tables_.Tcp(rows); });
}

DWORD LinuxSystem::GetExtendedUdpTable(void* table, DWORD* size, BOOL /*order*/, ULONG af,
                                       UDP_TABLE_CLASS tableClass, ULONG reserved)
{
    // UDP rows always come in the kernel's order.
    if (size == nullptr || (af != AF_INET && af != TABLE_AF_INET6) || tableClass != UDP_TABLE_OWNER_PID
        || reserved != 0)
        return ERROR_INVALID_PARAMETER;
    if (af == TABLE_AF_INET6)
        return EmptyIpv6Table<MIB_UDP6TABLE_OWNER_PID, MIB_UDP6ROW_OWNER_PID>(table, size);
    return HandOut<MIB_UDPTABLE_OWNER_PID>(pendingUdp_, table, size, false,
                                           [&](auto& rows) { return tables_.Udp(rows); });
}

HANDLE LinuxSystem::OpenProcess(DWORD desiredAccess, BOOL inheritHandle, DWORD processId)
{
    return processes_.Open(desiredAccess, inheritHandle, processId);
}

BOOL LinuxSystem::CloseHandle(HANDLE handle) { return processes_.Close(handle); }

BOOL LinuxSystem::TerminateProcess(HANDLE process, UINT exitCode)
{
    return processes_.Terminate(process, exitCode);
}

DWORD LinuxSystem::WaitForSingleObject(HANDLE process, DWORD milliseconds)
{
    return processes_.WaitForEnd(process, milliseconds);
}

BOOL LinuxSystem::QueryFullProcessImageNameW(HANDLE process, DWORD flags, WCHAR* exeName,
                                             DWORD* size)
{
    return processes_.QueryImageName(process, flags, exeName, size);
}

DWORD LinuxSystem::GetModuleFileNameExW(HANDLE process, HMODULE module, WCHAR* fileName,
                                        DWORD size)
{
    return processes_.MainModuleFileName(process, module, fileName, size);
}

DWORD LinuxSystem::GetModuleFileNameA(HMODULE module, char* fileName, DWORD size)
{
    return processes_.OwnFileName(module, fileName, size);
}

BOOL LinuxSystem::GetVersionExA(OSVERSIONINFOA* info)
{
    if (info == nullptr || info->dwOSVersionInfoSize != sizeof(OSVERSIONINFOA)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // Reported as a current system, so the services take their modern routes.
    info->dwMajorVersion = 10;
    info->dwMinorVersion = 0;
    info->dwBuildNumber = 0;
    info->dwPlatformId = 2;
    std::memset(info->szCSDVersion, 0, sizeof info->szCSDVersion);
    return TRUE;
}

}  // namespace platform::linuxos
