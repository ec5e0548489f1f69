#include "TcpMenSet.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "platform/Ipv6Address.h"
#include "platform/UniqueHandle.h"
#include "platform/WinApi.h"
#include "toolkit/MessageSeam.h"
#include "toolkit/SysUtils.h"

using namespace platform;
using toolkit::LastOSError;

namespace {

HMODULE PsapiHandle = nullptr;
PFN_GetModuleFileNameExW GetModuleFileNameExWProc = nullptr;
DWORD MajorVersion = 0;

// The longest path the system can report; a buffer never needs to grow past it.
constexpr DWORD MaxPathUnits = 32768;

// A table call that answers ERROR_INSUFFICIENT_BUFFER after the size query
// found the table grown in between; on a busy system that is common. It is
// asked again this many times, each time with the size it reported then.
constexpr int GrownTableRetries = 8;

// The room a new buffer gets beyond the size last reported, for the rows that
// appear before the next call: an eighth more, at least 16 rows.
template <class Row>
std::size_t WithMargin(DWORD size)
{
    return std::min<std::size_t>(size + std::max<std::size_t>(size / 8, 16 * sizeof(Row)), 0xFFFFFFFFu);
}

// Takes one snapshot of a socket table through the two-call size protocol and
// hands each row to visit, in table order. Nothing happens when the system
// gives no table. The row count is trusted only as far as the buffer reaches.
template <class Table, class Row, class TableCall, class Visit>
void VisitTableRows(TableCall callTable, BOOL order, Visit visit)
{
    DWORD size = 0;
    if (callTable(nullptr, &size, FALSE) != ERROR_INSUFFICIENT_BUFFER)
        return;
    std::size_t allocated = size;
    std::unique_ptr<std::byte[]> buffer(new std::byte[allocated]);
    DWORD answer = callTable(buffer.get(), &size, order);
    for (int retry = 0; answer == ERROR_INSUFFICIENT_BUFFER && retry < GrownTableRetries; ++retry) {
        allocated = WithMargin<Row>(size);
        buffer.reset();  // the old one is not needed while the new one is made
        buffer.reset(new std::byte[allocated]);
        size = static_cast<DWORD>(allocated);
        answer = callTable(buffer.get(), &size, order);
    }
    if (answer != NO_ERROR)
        return;
    constexpr std::size_t rowsAt = offsetof(Table, table);
    if (allocated < rowsAt)
        return;
    DWORD entries = 0;
    std::memcpy(&entries, buffer.get() + offsetof(Table, dwNumEntries), sizeof entries);
    entries = static_cast<DWORD>(std::min<std::size_t>(entries, (allocated - rowsAt) / sizeof(Row)));
    for (DWORD i = 0; i < entries; ++i) {
        Row row;
        std::memcpy(&row, buffer.get() + rowsAt + i * sizeof(Row), sizeof row);
        visit(row);
    }
}

// Both tables of a protocol, IPv4 first. A socket of the IPv6 table holds the
// IPv4 port of its number when it is bound to the unspecified address (it
// serves both families unless it is v6-only, which the table does not tell,
// so it counts) or to an IPv4-mapped address; any other holds none and is
// skipped. The IPv4 table never shows these sockets. visit4 and visit6 get
// the rows that hold an IPv4 port.
template <class Table4, class Row4, class Table6, class Row6, class TableCall, class Visit4, class Visit6>
void VisitIpv4Holders(TableCall callTable, BOOL order, Visit4 visit4, Visit6 visit6)
{
    VisitTableRows<Table4, Row4>([&](void* table, DWORD* size, BOOL rowOrder) {
        return callTable(table, size, rowOrder, AF_INET);
    }, order, visit4);
    VisitTableRows<Table6, Row6>([&](void* table, DWORD* size, BOOL rowOrder) {
        return callTable(table, size, rowOrder, TABLE_AF_INET6);
    }, order, [&](const Row6& row) {
        if (IsUnspecified(row.ucLocalAddr) || IsV4Mapped(row.ucLocalAddr))
            visit6(row);
    });
}

// Grows the list by one element, Count only once the element exists.
template <class List>
auto& AppendItem(List& list)
{
    list.Items.resize(static_cast<std::size_t>(list.Count) + 1);
    list.Count = static_cast<std::int32_t>(list.Items.size());
    return list.Items[static_cast<std::size_t>(list.Count) - 1];
}

// The path for an item: a process whose path cannot be had keeps its item,
// with an empty path. The variable is the lookup's, kept from row to row.
std::u16string ProgramPathOf(DWORD processId, std::u16string& path)
{
    try {
        GetProcessImagePath(processId, path);
        return path;
    } catch (...) {
        return {};
    }
}

bool LocalPortIs(DWORD localPort, std::uint16_t port)
{
    return ntohs(static_cast<std::uint16_t>(localPort)) == port;
}

void QueryFullPath(DWORD processId, std::u16string& path)
{
    const HMODULE kernel32 = GetModuleHandleA("kernel32.dll");
    if (kernel32 == nullptr)
        throw LastOSError();
    const auto query = reinterpret_cast<PFN_QueryFullProcessImageNameW>(
        GetProcAddress(kernel32, "QueryFullProcessImageNameW"));
    if (query == nullptr)
        throw LastOSError();
    const UniqueHandle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, processId));
    if (!process)
        throw LastOSError();
    DWORD n = 260;
    path.resize(n + 1);
    while (query(process.get(), 0, path.data(), &n) == FALSE
           && GetLastError() == ERROR_INSUFFICIENT_BUFFER && n < MaxPathUnits) {
        n *= 2;
        path.resize(n + 1);
    }
    path.resize(n);
    ++n;
    if (query(process.get(), 0, path.data(), &n) == FALSE)
        throw LastOSError();
}

void MainModulePath(DWORD processId, std::u16string& path)
{
    LoadPsapi();
    const UniqueHandle process(OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, processId));
    if (!process)
        throw LastOSError();
    path.assign(261, u'\0');
    if (GetModuleFileNameExWProc(process.get(), nullptr, path.data(), 260) == 0)
        throw LastOSError();
    path.resize(path.find(u'\0'));
}

}  // namespace

bool GetTcpPortOwners(std::uint16_t port, TCP_PROGRAM_LISTE_TYPE& list)
{
    bool result = false;
    list.Count = 0;
    try {
        // Bound at run time on every call; the reference is kept.
        const auto getTable = reinterpret_cast<PFN_GetExtendedTcpTable>(
            GetProcAddress(LoadLibraryA("iphlpapi.dll"), "GetExtendedTcpTable"));
        if (getTable == nullptr)
            throw LastOSError();
        std::u16string path;
        // The fields in this order: a failure keeps what was filled before it.
        const auto addItem = [&](DWORD localPort, auto localText, DWORD pid, auto remoteText, DWORD remotePort) {
            if (!LocalPortIs(localPort, port))
                return;
            TCP_ProgramType& item = AppendItem(list);
            item.LocalAddress = localText();
            item.ProcessId = pid;
            item.ProgramPath = ProgramPathOf(pid, path);
            item.RemoteAddress = remoteText();
            item.RemotePort = static_cast<std::uint16_t>(remotePort);
            result = true;
        };
        VisitIpv4Holders<MIB_TCPTABLE_OWNER_PID, MIB_TCPROW_OWNER_PID, MIB_TCP6TABLE_OWNER_PID,
                         MIB_TCP6ROW_OWNER_PID>(
            [&](void* table, DWORD* size, BOOL order, ULONG af) {
                return getTable(table, size, order, af, TCP_TABLE_OWNER_PID_ALL, 0);
            },
            static_cast<BOOL>(-1),  // all bits set: the sorted table
            [&](const MIB_TCPROW_OWNER_PID& row) {
                addItem(
                    row.dwLocalPort, [&] { return std::string(inet_ntoa(IN_ADDR{row.dwLocalAddr})); },
                    row.dwOwningPid, [&] { return std::string(inet_ntoa(IN_ADDR{row.dwRemoteAddr})); },
                    row.dwRemotePort);
            },
            [&](const MIB_TCP6ROW_OWNER_PID& row) {
                addItem(
                    row.dwLocalPort, [&] { return Ipv6Text(row.ucLocalAddr); }, row.dwOwningPid,
                    [&] { return Ipv6Text(row.ucRemoteAddr); }, row.dwRemotePort);
            });
    } catch (const std::exception& error) {
        toolkit::ShowMessage("Exception: " + toolkit::ExceptionClassName(error) + ": "
                             + toolkit::ExceptionMessage(error));
    }
    return result;
}

bool GetUdpPortOwners(std::uint16_t port, UDP_PROGRAM_LISTE_TYPE& list)
{
    bool result = false;
    list.Count = 0;
    std::u16string path;
    const auto addItem = [&](DWORD localPort, DWORD pid) {
        if (!LocalPortIs(localPort, port))
            return;
        UDP_ProgramType& item = AppendItem(list);
        item.ProgramPath = ProgramPathOf(pid, path);
        item.ProcessId = pid;
        result = true;
    };
    VisitIpv4Holders<MIB_UDPTABLE_OWNER_PID, MIB_UDPROW_OWNER_PID, MIB_UDP6TABLE_OWNER_PID, MIB_UDP6ROW_OWNER_PID>(
        [](void* table, DWORD* size, BOOL order, ULONG af) {
            return GetExtendedUdpTable(table, size, order, af, UDP_TABLE_OWNER_PID, 0);
        },
        FALSE,  // the system's own order
        [&](const MIB_UDPROW_OWNER_PID& row) { addItem(row.dwLocalPort, row.dwOwningPid); },
        [&](const MIB_UDP6ROW_OWNER_PID& row) { addItem(row.dwLocalPort, row.dwOwningPid); });
    return result;
}

void GetProcessImagePath(std::uint32_t processId, std::u16string& path)
{
    if (MajorVersion >= 6)
        QueryFullPath(processId, path);
    else if (MajorVersion == 5)
        MainModulePath(processId, path);
}

void LoadPsapi()
{
    if (PsapiHandle != nullptr)
        return;
    PsapiHandle = LoadLibraryA("psapi.dll");
    if (PsapiHandle == nullptr)
        throw LastOSError();
    GetModuleFileNameExWProc = reinterpret_cast<PFN_GetModuleFileNameExW>(
        GetProcAddress(PsapiHandle, "GetModuleFileNameExW"));
    if (GetModuleFileNameExWProc == nullptr) {
        const toolkit::EOSError error = LastOSError();
        UnloadPsapi();
        throw error;
    }
}

void UnloadPsapi()
{
    if (PsapiHandle == nullptr)
        return;
    FreeLibrary(PsapiHandle);
    PsapiHandle = nullptr;
    GetModuleFileNameExWProc = nullptr;
}

void InitializeTcpMenSet()
{
    PsapiHandle = nullptr;
    GetModuleFileNameExWProc = nullptr;
    OSVERSIONINFOA info{};
    info.dwOSVersionInfoSize = sizeof info;
    MajorVersion = GetVersionExA(&info) != FALSE ? info.dwMajorVersion : 0;
}

void FinalizeTcpMenSet() { UnloadPsapi(); }
