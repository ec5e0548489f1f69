#pragma once
// The caller-buffer protocol of the socket table calls, shared by every
// backend: a call without a buffer, or with one that is too small, reports the
// size needed and ERROR_INSUFFICIENT_BUFFER; a large enough one gets the table.

#include <algorithm>
#include <cstring>
#include <tuple>
#include <vector>

#include "WinApi.h"
#include "WinTypes.h"

namespace platform {

template <class Table, class Row>
DWORD CopyTableOut(const std::vector<Row>& rows, void* table, DWORD* size)
{
    if (size == nullptr)
        return ERROR_INVALID_PARAMETER;
    const std::size_t needed = offsetof(Table, table) + rows.size() * sizeof(Row);
    if (needed > 0xFFFFFFFFu)
        return ERROR_NOT_ENOUGH_MEMORY;
    if (table == nullptr || *size < needed) {
        *size = static_cast<DWORD>(needed);
        return ERROR_INSUFFICIENT_BUFFER;
    }
    auto* bytes = static_cast<unsigned char*>(table);
    const DWORD count = static_cast<DWORD>(rows.size());
    std::memcpy(bytes + offsetof(Table, dwNumEntries), &count, sizeof count);
    if (!rows.empty())
        std::memcpy(bytes + offsetof(Table, table), rows.data(), rows.size() * sizeof(Row));
    return NO_ERROR;
}

// The order of a sorted TCP table: local address, local port, remote address,
// remote port, each compared as a number in host order; then the owning process.
inline void SortTcpRows(std::vector<MIB_TCPROW_OWNER_PID>& rows)
{
    auto key = [](const MIB_TCPROW_OWNER_PID& r) {
        return std::make_tuple(ntohl(r.dwLocalAddr), ntohs(static_cast<std::uint16_t>(r.dwLocalPort)),
                               ntohl(r.dwRemoteAddr), ntohs(static_cast<std::uint16_t>(r.dwRemotePort)),
                               r.dwOwningPid);
    };
    std::stable_sort(rows.begin(), rows.end(),
                     [&](const auto& a, const auto& b) { return key(a) < key(b); });
}

}  // namespace platform
