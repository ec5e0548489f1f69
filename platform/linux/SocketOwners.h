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
// them.
//
// Tables shared between processes (clone with CLONE_FILES but not
// CLONE_THREAD, however the sharers came to be: parent and child, siblings
// through CLONE_PARENT, a child of a thread with a table of its own or of a
// thread whose leader has ended, the ends of a chain whose middle has ended)
// are found by the table itself, not by kinship: every table read is placed
// in kcmp's order of tables (SharedTables.h), so its users stand side by
// side, whoever they are. When one user may have changed or has ended, every
// other user of its tables is reread with it and placed anew. A table stays
// one table while its users do not run (only a user can unshare it), so the
// place of a user that has not run stays right; one that has run is placed
// again.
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
// Sockets held without a descriptor. A socket that a sweep finds no holder
// for is looked for, before it is marked, among the registered files of the
// io_uring instances whose descriptors the tables hold and, for a stream
// socket (the only kind that can be mapped) that lost its last holder in
// the past second, in the memory mappings of every process
// (DescriptorlessHolders.h). A holder found there is kept with the process,
// and checked again in that process alone whenever it is read again. This
// costs nothing while every socket has a holder, and little for sockets
// that never had one here (a kernel's own, or a holder in another pid
// namespace): reading every process's mappings costs about as much as a
// sweep. So a socket mapped and let go of before the map ever saw it held
// is not found there. A socket that only a request still
// pending in a ring keeps (its descriptor closed meanwhile) appears in no
// file of /proc and stays without a holder; so does a ring kept only as a
// mapping.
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
#include "DescriptorlessHolders.h"
#include "SharedTables.h"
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

    // mappable: the sockets are stream sockets, which a process can map.
    OwnerLists Resolve(std::span<const std::uint32_t> inodes, bool mappable);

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
        std::vector<DWORD> tables;   // a live thread of each table it uses, the first live thread first
        std::vector<Task> tasks;     // sorted by tid
        std::vector<std::uint32_t> sockets;  // sorted, unique
        std::vector<RingDescriptor> rings;   // io_uring instances among its descriptors
        std::vector<std::uint32_t> withoutDescriptor;  // sockets it holds otherwise, as last searched
    };
    using ProcessEntry = std::pair<DWORD, std::uint64_t>;  // pid, /proc entry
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
    struct Orphan {
        std::uint32_t inode;
        Clock::time_point since;  // when the map last saw a holder let go of it
    };
    enum class Look { Same, Changed, Gone };

    void Sweep(Clock::time_point now);
    bool MayRead(DWORD pid) const;
    // Checks the processes that the map names for these sockets.
    void Recheck(std::span<const std::uint32_t> inodes);
    // Examine and Read only read /proc and the map, so they run side by side.
    Look Examine(const Process& process, std::vector<std::byte>& buffer) const;
    // Reads these processes anew, forgets the vanished ones, and rereads
    // every other process that shares a table with one of them.
    void Reread(std::vector<ProcessEntry> stale, std::span<const DWORD> vanished = {});
    std::optional<Process> Read(DWORD pid, std::uint64_t entry, std::vector<std::byte>& buffer) const;
    void ReadTables(Process& process, std::span<const DWORD> liveTasks,
                    std::vector<std::byte>& buffer) const;
    // Looks for holders of these sockets that hold no descriptor of them;
    // true when it found any.
    bool SearchWithoutDescriptors(std::span<const std::uint32_t> inodes, bool mappable);
    // Adds what of wanted (sorted) the process keeps in its rings, and in its mappings if asked.
    void SearchProcess(Process& process, std::span<const std::uint32_t> wanted, bool mappings) const;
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
    SharedTables shared_;
    std::vector<Holding> holdings_;   // sorted
    std::vector<UnownedMark> unowned_;  // sorted by inode
    std::vector<Orphan> orphaned_;      // sorted by inode; a second at the most
    std::optional<Clock::time_point> sweptAt_;
    std::uint64_t sweeps_ = 0;
    mutable std::atomic<std::uint64_t> tablesRead_ = 0;
    std::vector<std::vector<std::byte>> buffers_;  // getdents buffers, one per worker
};

}  // namespace platform::linuxos
