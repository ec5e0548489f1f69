#pragma once
// Which processes hold a socket, by the socket's inode number.
//
// A process holds a socket when a descriptor table that one of its threads
// uses refers to it (/proc/PID/task/TID/fd/FD reads "socket:[inode]").
// Reading every descriptor of the machine costs a few microseconds each, far
// too much for every table call, so the map keeps each process's sockets as
// last read and rereads a process only when its table may have changed.
//
// When a table may have changed. A descriptor table changes only through a
// thread that uses it (open, accept, receive, dup, close, fork, exec, exit,
// unsharing), and a thread that has run since a given moment shows it in its
// scheduler statistics (/proc/PID/task/TID/schedstat): every switch-in counts
// up its runs, every switch-out adds to its run time. So a process counts
// unchanged while every thread it has is one that was recorded and shows the
// statistics recorded before its table was read. A thread that was running
// at the record could go on running unseen until a timer tick: its state is
// read after its statistics, and a process with a thread found running (R)
// counts as changed at every check until a read finds none running. A new
// thread is made by one that runs, so a lone thread that has not run is all
// there is. Where the statistics cannot be read, the process always counts as
// changed. Threads with a table of their own (unshared) and a leader that
// exited while other threads live are read through each table's live thread,
// told apart with kcmp(KCMP_FILES) where the kernel lets this process compare
// them. Processes that share one table (clone with CLONE_FILES but not
// CLONE_THREAD) are linked, from the child to its parent, and are reread
// together whenever one of them may have changed.
//
// When the map is checked. A sweep checks every process of /proc that this
// process may read (for an account other than root, those that run as that
// account: the others' descriptors are closed to it, and a change of account
// changes the owner of the /proc entry) and rereads those that may have changed; its result stands for FreshFor, so a change
// made that long before a call always shows. Between sweeps, each call
// checks the processes it is about to name (once per process, not once per
// descriptor) and rereads those that may have changed, so no row names a
// process that has let go of the socket. A socket the map knows no holder
// for forces a sweep, unless the last sweep found none either (no open file,
// e.g. TIME_WAIT, or a holder this process may not read); such a mark is
// forgotten when the socket is not asked about for a second.
//
// Each named holder comes with its identity (ProcessIdentity.h), taken while
// the process was seen holding the socket, for the binding of its id.
//
// The checks and reads of a sweep are system calls on independent files;
// they run on a few threads, which end before the call returns.

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

#include "../WinTypes.h"
#include "UniqueFd.h"

namespace platform::linuxos {

// A thread's scheduler statistics: its run time, which grows whenever it is
// switched out or a timer tick finds it running, and how often it was
// switched in. Equal figures mean it has not run in between, unless it was
// running all along.
struct ThreadSchedule {
    std::uint64_t runTime = 0;
    std::uint64_t runs = 0;
    bool operator==(const ThreadSchedule&) const = default;
};

struct SocketOwner {
    DWORD pid = 0;
    std::uint64_t identity = 0;
    bool operator==(const SocketOwner&) const = default;
};

// The holders of each socket of one request, in the request's order.
class OwnerLists {
public:
    // Lowest pid first; empty when no visible process holds the socket.
    std::span<const SocketOwner> of(std::size_t socket) const;
    std::size_t size() const { return ends_.size(); }

private:
    friend class SocketOwners;
    std::vector<SocketOwner> owners_;
    std::vector<std::uint32_t> ends_;  // the owners of socket i end at ends_[i]
};

class SocketOwners {
public:
    static constexpr auto FreshFor = std::chrono::milliseconds(80);

    SocketOwners();

    OwnerLists Resolve(std::span<const std::uint32_t> inodes);

    // How often /proc was swept, and how many descriptor tables were read in
    // all, for the tests of when and how much it is read.
    std::uint64_t sweeps() const { return sweeps_; }
    std::uint64_t tablesRead() const { return tablesRead_; }

private:
    using Clock = std::chrono::steady_clock;
    struct Task {
        DWORD tid;
        ThreadSchedule schedule;
    };
    struct Process {
        DWORD pid = 0;
        std::uint64_t entry = 0;     // inode of its /proc entry: a new one is a new process
        std::uint64_t identity = 0;
        bool kernel = false;         // a kernel thread: no descriptors, ever
        bool running = false;        // a thread ran while it was read: changed at every check
        DWORD parent = 0;
        DWORD reference = 0;         // the first live thread, through which its table was read
        std::vector<Task> tasks;     // sorted by tid
        std::vector<std::uint32_t> sockets;  // sorted, unique
        std::vector<DWORD> sharers;  // other processes that use the same table
    };
    struct Holding {
        std::uint32_t inode;
        DWORD pid;
        std::uint64_t identity;
        auto operator<=>(const Holding&) const = default;
    };
    struct UnownedMark {
        std::uint32_t inode;
        Clock::time_point lastAsked;
    };
    enum class Look { Same, Changed, Gone };

    void Sweep(Clock::time_point now);
    bool MayRead(DWORD pid) const;
    // Checks the processes that the map names for these sockets.
    void Recheck(std::span<const std::uint32_t> inodes);
    // Examine and Read only read /proc and the map, so they run side by side.
    Look Examine(const Process& process, std::vector<std::byte>& buffer) const;
    // Reads these processes anew, and every process that shares a table with one of them.
    void Reread(std::vector<std::pair<DWORD, std::uint64_t>> pidsAndEntries);
    std::optional<Process> Read(DWORD pid, std::uint64_t entry, std::vector<std::byte>& buffer) const;
    void ReadTables(Process& process, std::span<const DWORD> liveTasks,
                    std::vector<std::byte>& buffer) const;
    void LinkSharers(Process& process, const std::vector<DWORD>& before);
    void RebuildHoldings();
    // The holders of each socket; false when the map may miss some.
    bool Assign(std::span<const std::uint32_t> inodes, Clock::time_point now, OwnerLists& owners);
    void MarkUnowned(std::span<const std::uint32_t> inodes, Clock::time_point now);
    Process* Find(DWORD pid);
    const Process* Find(DWORD pid) const;
    std::span<const Holding> HoldingsOf(std::uint32_t inode) const;
    UnownedMark* UnownedMarkOf(std::uint32_t inode);

    std::mutex mutex_;
    const uid_t account_;  // whose processes this process may read; 0: all
    UniqueFd proc_;
    std::vector<Process> processes_;  // sorted by pid
    std::vector<Holding> holdings_;   // sorted
    std::vector<UnownedMark> unowned_;  // sorted by inode
    std::optional<Clock::time_point> sweptAt_;
    std::uint64_t sweeps_ = 0;
    mutable std::atomic<std::uint64_t> tablesRead_ = 0;
    std::vector<std::vector<std::byte>> buffers_;  // getdents buffers, one per worker
};

}  // namespace platform::linuxos
