#include "SharedTables.h"

#include <linux/kcmp.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <optional>

namespace platform::linuxos {

namespace {

enum class Order { Same, Before, After };

// How the table of thread a stands to that of thread b; nothing when kcmp
// may not compare them or one of them is gone.
std::optional<Order> TableOrder(DWORD a, DWORD b)
{
    switch (::syscall(SYS_kcmp, static_cast<pid_t>(a), static_cast<pid_t>(b), KCMP_FILES, 0, 0)) {
    case 0: return Order::Same;
    case 1: return Order::Before;
    case 2: return Order::After;
    default: return std::nullopt;
    }
}

}  // namespace

void SharedTables::Add(DWORD pid, DWORD tid)
{
    std::size_t low = 0;
    std::size_t high = order_.size();
    while (low < high) {
        const std::size_t middle = low + (high - low) / 2;
        const auto order = TableOrder(tid, order_[middle].tid);
        if (!order) {
            // The thread placed there has ended (its process counts as
            // changed and is placed anew), or this one cannot be compared.
            if (!TableOrder(tid, tid))
                return;
            order_.erase(order_.begin() + static_cast<std::ptrdiff_t>(middle));
            --high;
            continue;
        }
        if (*order == Order::Same) {
            order_.insert(order_.begin() + static_cast<std::ptrdiff_t>(middle), {pid, tid, order_[middle].table});
            return;
        }
        if (*order == Order::Before)
            high = middle;
        else
            low = middle + 1;
    }
    order_.insert(order_.begin() + static_cast<std::ptrdiff_t>(low), {pid, tid, nextTable_++});
}

void SharedTables::Remove(std::span<const DWORD> pids)
{
    std::erase_if(order_, [&](const User& user) { return std::ranges::binary_search(pids, user.pid); });
}

std::vector<DWORD> SharedTables::SharersOf(std::span<const DWORD> pids) const
{
    std::vector<std::uint64_t> tables;
    for (const User& user : order_)
        if (std::ranges::binary_search(pids, user.pid))
            tables.push_back(user.table);
    std::vector<DWORD> sharers;
    if (tables.empty())
        return sharers;
    std::ranges::sort(tables);
    for (const User& user : order_)
        if (std::ranges::binary_search(tables, user.table) && !std::ranges::binary_search(pids, user.pid))
            sharers.push_back(user.pid);
    std::ranges::sort(sharers);
    sharers.erase(std::ranges::unique(sharers).begin(), sharers.end());
    return sharers;
}

}  // namespace platform::linuxos
