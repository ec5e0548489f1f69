/*
 * Stands in for the system's table and process calls, answering from rows and processes the test
 * sets up and logging each call. Table calls copy rows out through CopyTableOut, can return preset
 * codes for the size query or for the filling call, and run a hook just before filling.
 * OpenProcess hands out handle values mapped to process ids, and the other process calls look them
 * up through processOf. The row builders turn dotted text and host-order ports into network-order
 * table fields.
 */
#include "FakeSystem.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "platform/TableBuffer.h"
#include "platform/WinApi.h"

namespace fake {

namespace {

// A null table is the size query. With sizeAnswer set, CopyTableOut still fills *size, so the
// caller gets a real size alongside the forced code. A filling call with tableAnswer set returns
// that code and leaves the buffer untouched. Otherwise CopyTableOut's own result is returned.
template <class Table, class Row>
DWORD answerTable(const std::vector<Row>& rows, void* table, DWORD* size, std::optional<DWORD> sizeAnswer,
                  std::optional<DWORD> tableAnswer)
{
    if (table == nullptr && sizeAnswer) {
        CopyTableOut<Table>(rows, nullptr, size);
        return *sizeAnswer;
    }
    if (table != nullptr && tableAnswer)
        return *tableAnswer;
    return CopyTableOut<Table>(rows, table, size);
}

// Runs before the call reads the table, so that it may change what the call shows.
template <class Hook>
void runHook(const void* table, const Hook& onTableCall)
{
    if (table != nullptr && onTableCall)
        onTableCall();
}

// Dotted-decimal text to an address in network byte order.
std::uint32_t addressOf(const char* text)
{
    unsigned a = 0, b = 0, c = 0, d = 0;
    // Text without four dotted numbers, such as "1.2.3", throws invalid_argument.
    if (std::sscanf(text, "%u.%u.%u.%u", &a, &b, &c, &d) != 4)
        throw std::invalid_argument(text);
    return htonl((a << 24) | (b << 16) | (c << 8) | d);
}

}  // namespace

DWORD FakeSystem::GetExtendedTcpTable(void* table, DWORD* size, BOOL order, ULONG af,
                                      TCP_TABLE_CLASS tableClass, ULONG)
{
    // The log keeps *size as it was on entry, before the answer overwrites it; a null size pointer
    // is logged as 0.
    tcpCalls.push_back({table != nullptr, size ? *size : 0, order, af, tableClass});
    runHook(table, onTcpTableCall);
    if (af == TABLE_AF_INET6)
        return answerTable<MIB_TCP6TABLE_OWNER_PID>(tcp6Rows, table, size, tcpSizeAnswer, tcpTableAnswer);
    // Sorting works on a copy, so tcpRows keeps the test's order; IPv6 rows are never sorted.
    std::vector<MIB_TCPROW_OWNER_PID> rows = tcpRows;
    if (order != FALSE)
        SortTcpRows(rows);
    return answerTable<MIB_TCPTABLE_OWNER_PID>(rows, table, size, tcpSizeAnswer, tcpTableAnswer);
}

DWORD FakeSystem::GetExtendedUdpTable(void* table, DWORD* size, BOOL order, ULONG af,
                                      UDP_TABLE_CLASS tableClass, ULONG)
{
    udpCalls.push_back({table != nullptr, size ? *size : 0, order, af, tableClass});
    runHook(table, onUdpTableCall);
    if (af == TABLE_AF_INET6)
        return answerTable<MIB_UDP6TABLE_OWNER_PID>(udp6Rows, table, size, udpSizeAnswer, udpTableAnswer);
    return answerTable<MIB_UDPTABLE_OWNER_PID>(udpRows, table, size, udpSizeAnswer, udpTableAnswer);
}

HANDLE FakeSystem::OpenProcess(DWORD desiredAccess, BOOL, DWORD processId)
{
    // Every attempt is logged, including the ones that fail.
    opened.emplace_back(processId, desiredAccess);
    const auto found = processes.find(processId);
    // Process id 0 fails like an unknown id, even when the test registered it.
    if (processId == 0 || found == processes.end()) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    if (found->second.openError != NO_ERROR) {
        SetLastError(found->second.openError);
        return nullptr;
    }
    // Each call yields a fresh handle, even for the same process.
    const auto handle = reinterpret_cast<HANDLE>(nextHandle_++);
    handles_[handle] = processId;
    return handle;
}

BOOL FakeSystem::CloseHandle(HANDLE handle)
{
    // A second close of the same handle fails because its mapping is already gone.
    if (handles_.erase(handle) == 0) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    return TRUE;
}

int FakeSystem::sizeQueries(const std::vector<TableCall>& calls)
{
    return static_cast<int>(std::count_if(calls.begin(), calls.end(), [](const auto& call) {
        return !call.withBuffer && call.af == AF_INET;
    }));
}

const FakeProcess* FakeSystem::processOf(HANDLE handle) const
{
    const auto found = handles_.find(handle);
    if (found == handles_.end())
        return nullptr;
    return &processes.at(found->second);
}

BOOL FakeSystem::TerminateProcess(HANDLE process, UINT)
{
    const FakeProcess* target = processOf(process);
    if (target == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (target->terminateError != NO_ERROR) {
        SetLastError(target->terminateError);
        return FALSE;
    }
    const DWORD pid = handles_.at(process);
    terminated.push_back(pid);
    // A process marked outlivesTermination stays not ended, so a later wait on it times out.
    // onTerminate runs after this, so it already sees the new state.
    processes.at(pid).ended = !target->outlivesTermination;
    if (onTerminate)
        onTerminate(pid);
    return TRUE;
}

DWORD FakeSystem::WaitForSingleObject(HANDLE process, DWORD milliseconds)
{
    const FakeProcess* target = processOf(process);
    if (target == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return WAIT_FAILED;
    }
    // The timeout is only logged; the answer comes at once from ended.
    waits.emplace_back(handles_.at(process), milliseconds);
    return target->ended ? WAIT_OBJECT_0 : WAIT_TIMEOUT;
}

BOOL FakeSystem::QueryFullProcessImageNameW(HANDLE process, DWORD, WCHAR* exeName, DWORD* size)
{
    const FakeProcess* target = processOf(process);
    if (target == nullptr || target->queryError != NO_ERROR) {
        SetLastError(target == nullptr ? ERROR_INVALID_HANDLE : target->queryError);
        return FALSE;
    }
    querySizes.push_back(*size);
    // The terminator counts, so a 10-character path needs *size of at least 11. On failure *size
    // is left alone; on success it becomes 10.
    if (*size < target->path.size() + 1) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    std::copy(target->path.begin(), target->path.end(), exeName);
    exeName[target->path.size()] = u'\0';
    *size = static_cast<DWORD>(target->path.size());
    return TRUE;
}

DWORD FakeSystem::GetModuleFileNameExW(HANDLE process, HMODULE, WCHAR* fileName, DWORD size)
{
    const FakeProcess* target = processOf(process);
    if (target == nullptr || target->queryError != NO_ERROR) {
        SetLastError(target == nullptr ? ERROR_INVALID_HANDLE : target->queryError);
        return 0;
    }
    // Like the old systems: a path that does not fit is cut, without terminator.
    const auto copied = std::min<std::size_t>(size, target->path.size());
    std::copy_n(target->path.begin(), copied, fileName);
    // With a 10-character path and size 10, all ten characters are copied with no terminator, and
    // the returned 10 equals size.
    if (copied < size)
        fileName[copied] = u'\0';
    return static_cast<DWORD>(copied);
}

DWORD FakeSystem::GetModuleFileNameA(HMODULE, char* fileName, DWORD size)
{
    // One slot is kept for the terminator, so a size of 8 copies at most seven characters.
    const auto copied = std::min<std::size_t>(size - 1, exeName.size());
    std::memcpy(fileName, exeName.data(), copied);
    fileName[copied] = '\0';
    return static_cast<DWORD>(copied);
}

BOOL FakeSystem::GetVersionExA(OSVERSIONINFOA* info)
{
    // A majorVersion of 0 makes the call fail; otherwise only dwMajorVersion is filled in.
    if (majorVersion == 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    info->dwMajorVersion = majorVersion;
    return TRUE;
}

const char* FakeSystem::inet_ntoa(IN_ADDR address)
{
    // Counting starts at the first call, so an inetNtoaThrowsAtCall of 3 makes the third call
    // throw.
    if (++inetNtoaCalls == inetNtoaThrowsAtCall)
        throw std::bad_alloc();
    return System::inet_ntoa(address);
}

bool FakeSystem::ModulePresent(std::string_view moduleName) const
{
    return !missingModules.contains(moduleName);
}

bool FakeSystem::EntryPresent(std::string_view moduleName, std::string_view procName) const
{
    // Entries are keyed as module!procedure, so module "mod.dll" and procedure "Proc" are found as
    // "mod.dll!Proc".
    return !missingEntries.contains(std::string(moduleName) + "!" + std::string(procName));
}

MIB_TCPROW_OWNER_PID TcpRow(const char* localAddress, std::uint16_t localPort, DWORD pid, DWORD state,
                            const char* remoteAddress, std::uint16_t remotePort)
{
    // Values follow the row's field order: state, local address and port, remote address and port,
    // then owner pid.
    return {state, addressOf(localAddress), htons(localPort), addressOf(remoteAddress),
            htons(remotePort), pid};
}

MIB_UDPROW_OWNER_PID UdpRow(const char* localAddress, std::uint16_t localPort, DWORD pid)
{
    return {addressOf(localAddress), htons(localPort), pid};
}

Ipv6 Ipv6Address(const char* text)
{
    // Only the all-zero address, ::1 and the IPv4-mapped ::ffff:a.b.c.d form are understood;
    // anything else throws invalid_argument.
    Ipv6 address{};
    const std::string_view view(text);
    if (view == "::")
        return address;
    if (view == "::1") {
        address[15] = 1;
        return address;
    }
    if (view.starts_with("::ffff:")) {
        // Bytes 10 and 11 take 0xff and bytes 12 to 15 take the network-order IPv4 value; text + 7
        // skips the seven characters of "::ffff:".
        address[10] = address[11] = 0xff;
        const std::uint32_t v4 = addressOf(text + 7);
        std::memcpy(address.data() + 12, &v4, sizeof v4);
        return address;
    }
    throw std::invalid_argument(text);
}

MIB_TCP6ROW_OWNER_PID Tcp6Row(const char* localAddress, std::uint16_t localPort, DWORD pid, DWORD state,
                              const char* remoteAddress, std::uint16_t remotePort)
{
    MIB_TCP6ROW_OWNER_PID row{};
    const Ipv6 local = Ipv6Address(localAddress), remote = Ipv6Address(remoteAddress);
    std::copy(local.begin(), local.end(), row.ucLocalAddr);
    std::copy(remote.begin(), remote.end(), row.ucRemoteAddr);
    // Only the ports pass through htons; address bytes are copied as they are.
    row.dwLocalPort = htons(localPort);
    row.dwRemotePort = htons(remotePort);
    row.dwState = state;
    row.dwOwningPid = pid;
    return row;
}

MIB_UDP6ROW_OWNER_PID Udp6Row(const char* localAddress, std::uint16_t localPort, DWORD pid)
{
    MIB_UDP6ROW_OWNER_PID row{};
    const Ipv6 local = Ipv6Address(localAddress);
    std::copy(local.begin(), local.end(), row.ucLocalAddr);
    row.dwLocalPort = htons(localPort);
    row.dwOwningPid = pid;
    return row;
}

}  // namespace fake
