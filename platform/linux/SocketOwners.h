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
// changes the owner of the /proc entry) and rereads those that may have
// changed; its result stands for FreshFor, so a change made that long before
// a call always shows. Every call also confirms the processes it is about to
// name that may have changed (once per process, not once per descriptor), so
// no row names a process that has let go of the socket: a socket is
// confirmed where it was last seen, with one read of that descriptor (or of
// the ring or mappings that kept it), and only a process that no longer
// holds it there is read again. A socket the map knows no holder for forces
// a sweep, unless the last sweep found none either (no open file, e.g.
// TIME_WAIT, or a holder this process may not read); such a mark is
// forgotten when the socket is not asked about for ten seconds.
//
// A sweep needs no socket of the call: its rereads look harder for the
// sockets the tables listed last, which stand for the call's. So a caller
// has the sweep made (Prepare) while the kernel dumps the sockets, which
// takes about as long. A process read again that way has run and may have
// taken or let go of a socket of the dump after its read, so the call then
// checks each such holder it names, as between sweeps, and a socket that
// no known process holds forces a sweep of the call's own.
//
// Large tables. Reading a table costs a few microseconds per descriptor, so
// the table of a busy server with many connections would cost more than all
// the rest of a call, at every call: it has always run. So a process whose
// table held LargeTable descriptors or more at its last read is not reread
// by a sweep when it has run; its holdings are confirmed where they were
// seen whenever a call names it, and its table is read again only when a
// confirmation fails, when another user of its table has changed, or when a
// call finds a socket that no known process holds (the process may have
// taken it), at most once per FreshFor for all the calls of a scan. What
// this leaves unseen for a while: such a process taking, besides its
// holders, a socket that others hold too (passed to it, which the others'
// own record still shows); it shows once one of those reads happens.
//
// A socket that moves. A process may move a socket to another descriptor
// while its table is read (dup to the lowest free number, close the old
// one): the listing of a table and the reads of its entries are no snapshot,
// and the socket may be at neither place it was looked for. So when a read
// of a process misses a socket of the call that it held before or let go of
// in the past second, or one whose every holder is being read anew (it may
// have passed it on: a fork, a descriptor sent), and the process has run
// during the read, the numbers that were free in the listing and those that
// vanished under it are read again, a bounded number of times.
//
// Those reads still miss a socket that moves faster than they go, as on a
// busy machine. Only a read during which no thread of the process ran
// (nor a process it shares a table with) shows for certain that it no
// longer holds a socket: the table cannot have changed under it. So a
// socket that the process held and a read that is not so settled misses
// stays held, as long as it is the same process (its identity), the kernel
// still lists the socket (in this call, or in the last call of its table)
// and no other process is seen holding it; a port held is then never
// answered free for a missed read. Such a holding is read again by every
// call that names it, until a read finds the socket or a settled read
// misses it, and a socket held only so is looked for as one without a
// holder first (a sweep), since another process may have it now. What
// this leaves: a process that lets go of a socket which lives on unseen
// (in flight, or held by a process this one may not read) and runs through
// every read stays named until it ends or a read is settled.
//
// Sockets held without a descriptor. Every read of a process also reads the
// registered files of the io_uring instances whose descriptors its tables
// hold, and its memory mappings (DescriptorlessHolders.h), so a socket kept
// by a ring or a mapping in one process and by a descriptor in another lists
// both. A mapping changes only while a thread of the process runs, so the
// scheduler statistics cover it like the table. A ring's registered files
// can also change through another process: one that holds the ring's
// descriptor (registering files, or sending one with IORING_OP_MSG_RING from
// a ring of its own, which a thread of its own submits, its polling kernel
// thread included). Such a process holds a ring itself and has run, so
// whenever the map reads a process that holds a ring, the registered files
// of every other process that holds one are read again too. A socket that
// only a request still pending in a ring keeps (its descriptor closed
// meanwhile) appears in no file of /proc and stays without a holder; so
// does a ring kept only as a mapping.
//
// Each named holder comes with its identity (ProcessIdentity.h), taken while
// the process was seen holding the socket, for the binding of its id.
//
// The checks and reads of a sweep are system calls on independent files;
// they run on a few threads, which end before the call returns.

#include <sys/types.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "../WinTypes.h"
#include "DescriptorlessHolders.h"
#include "ProcEntries.h"
#include "SharedTables.h"
#include "UniqueFd.h"

namespace platform::linuxos {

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
    static constexpr std::size_t LargeTable = 2048;

    SocketOwners();

    // The holders of these sockets.
    OwnerLists Resolve(std::span<const std::uint32_t> inodes);
    // The same for every socket of a protocol's table as the kernel lists it
    // now: the map keeps each table's last list, to tell a socket that is
    // still listed from one that has gone.
    OwnerLists ResolveTable(std::uint8_t protocol, std::span<const std::uint32_t> inodes);
    // Sweeps /proc now, if the next call is to sweep: a caller has it done
    // while the sockets of the call are dumped.
    void Prepare();
    // Whether the next call sweeps /proc, so that Prepare is worth a thread.
    bool SweepDue();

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
    // Where a process was seen holding a socket: descriptor fd of the table
    // that thread tid uses.
    struct Seat {
        std::uint32_t inode;
        DWORD tid;
        std::uint32_t fd;
    };
    struct Process {
        DWORD pid = 0;
        std::uint64_t entry = 0;     // inode of its /proc entry: a new one is a new process
        std::uint64_t identity = 0;
        bool kernel = false;         // a kernel thread: no descriptors, ever
        bool running = false;        // a thread ran while it was read: changed at every check
        Clock::time_point readAt;
        std::size_t descriptors = 0; // in its tables, as last read
        std::vector<DWORD> tables;   // a live thread of each table it uses, the leader first while it lives
        std::vector<Task> tasks;     // sorted by tid
        std::vector<Seat> sockets;   // sorted by inode, one seat each
        std::vector<RingDescriptor> rings;      // io_uring instances among its descriptors
        std::vector<std::uint32_t> ringFiles;   // sockets registered in those rings, sorted
        std::vector<std::uint32_t> mapped;      // sockets it maps, sorted
        // Sockets it held that a read since missed while it ran, sorted.
        std::vector<std::uint32_t> unsettled;
        bool large() const { return descriptors >= LargeTable; }
        // Seen holding it at its last read.
        bool sees(std::uint32_t inode) const;
        bool holds(std::uint32_t inode) const { return sees(inode) || std::ranges::binary_search(unsettled, inode); }
        // Every socket it holds, sorted.
        std::vector<std::uint32_t> held() const;
    };
    using ProcessEntry = std::pair<DWORD, std::uint64_t>;  // pid, /proc entry
    struct Holding {
        std::uint32_t inode;
        DWORD pid;
        std::uint64_t identity;
        bool unsettled = false;  // a read of it missed the socket
        auto operator<=>(const Holding&) const = default;
    };
    struct UnownedMark {
        std::uint32_t inode;
        Clock::time_point lastAsked;
    };
    enum class Look { Same, Changed, Gone };
    // A process that held an asked socket when it was last read again.
    struct LetGo {
        std::uint32_t inode;
        DWORD pid;
        Clock::time_point since;
    };

    // Every process of /proc this one may read, checked against its record.
    struct Examination {
        Clock::time_point at;
        std::vector<ProcessEntry> listed;  // ascending
        std::vector<Look> looks;           // one per listed process
        bool listedAll = false;            // false: /proc could not be listed
    };

    // asked: the sockets of the call, sorted and unique.
    OwnerLists ResolveAsked(std::span<const std::uint32_t> asked, std::span<const std::uint32_t> inodes);
    bool SweepDueAt(Clock::time_point now) const;
    Examination ExamineAll(Clock::time_point now);
    // asked: the sockets of the call (sorted), which a read looks for harder.
    void Sweep(Examination examination, std::span<const std::uint32_t> asked);
    bool MayRead(DWORD pid) const;
    // Confirms the processes that the map names for these sockets, for a
    // call that began at since; a small one read before sweptBefore counts
    // as checked by the sweep.
    void Confirm(std::span<const std::uint32_t> asked, Clock::time_point sweptBefore, Clock::time_point since);
    // Rereads the large tables that have run and were not read within
    // FreshFor; false when there was none.
    bool Settle(Clock::time_point now, std::span<const std::uint32_t> asked);
    // Examine, StillHolds and Read only read /proc and the map, so they run side by side.
    Look Examine(const Process& process, std::vector<std::byte>& buffer) const;
    bool StillHolds(const Process& process, std::span<const std::uint32_t> asked) const;
    // Reads these processes anew, forgets the vanished ones, and rereads
    // every other process that shares a table with one of them.
    void Reread(std::vector<ProcessEntry> stale, std::span<const DWORD> vanished,
                std::span<const std::uint32_t> asked);
    // What a read looks harder for: the sockets that every read of its batch
    // looks for, and its own.
    struct Sought {
        std::span<const std::uint32_t> byEveryRead;
        std::span<const std::uint32_t> own;
    };
    std::optional<Process> Read(DWORD pid, std::uint64_t entry, const Sought& sought,
                                std::vector<std::byte>& buffer) const;
    void ReadTables(Process& process, std::span<const DWORD> liveTasks, const Sought& sought,
                    std::vector<std::byte>& buffer) const;
    // Whether a thread of it has run since its read began (one gone counts).
    bool RanSince(const Process& process) const;
    // Keeps the sockets that a read of this process missed while it ran
    // (before: what its record held) where nothing else shows they are let go.
    void KeepUnsettled(Process& process, std::span<const std::uint32_t> before, std::span<const std::uint32_t> asked);
    bool Listed(std::uint32_t inode, std::span<const std::uint32_t> asked) const;
    // A ring's files may change through another holder of it.
    void RereadRingFiles(std::span<const DWORD> except);
    // Also drops each holding that a read missed of a socket another
    // process is seen holding.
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
    std::vector<LetGo> lettingGo_;      // sorted by pid, inode; a second at the most
    // The sockets of each table as its last call listed them, sorted.
    std::vector<std::pair<std::uint8_t, std::vector<std::uint32_t>>> listings_;
    std::optional<Clock::time_point> sweptAt_;
    std::optional<Clock::time_point> preparedAt_;  // of the sweep Prepare made
    std::uint64_t sweeps_ = 0;
    mutable std::atomic<std::uint64_t> tablesRead_ = 0;
    std::vector<std::vector<std::byte>> buffers_;  // getdents buffers, one per worker
};

}  // namespace platform::linuxos
