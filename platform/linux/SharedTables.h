#pragma once
// Which threads of the processes use one descriptor table, by the order
// that kcmp(KCMP_FILES) gives tables: every table known is kept in that
// order, so the users of one table stand side by side, and a table is placed
// with a binary search.

#include <cstdint>
#include <span>
#include <vector>

#include "../WinTypes.h"

namespace platform::linuxos {

class SharedTables {
public:
    // Places the table that thread tid of process pid uses, where kcmp may
    // compare it.
    void Add(DWORD pid, DWORD tid);
    // Forgets every table of these processes (sorted).
    void Remove(std::span<const DWORD> pids);
    // The other processes that use a table of one of these (sorted), sorted.
    std::vector<DWORD> SharersOf(std::span<const DWORD> pids) const;

private:
    struct User {
        DWORD pid;
        DWORD tid;
        std::uint64_t table;  // equal for the users of one table
    };
    std::vector<User> order_;  // in kcmp's order of their tables
    std::uint64_t nextTable_ = 1;
};

}  // namespace platform::linuxos
