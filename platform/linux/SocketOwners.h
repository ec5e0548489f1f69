#pragma once
// Which processes hold a socket, by the socket's inode number.
//
// A process holds a socket when a descriptor in its table refers to it
// (/proc/PID/fd/FD reads "socket:[inode]"). Finding the holders means reading
// every descriptor of every process, a few microseconds each, far too slow to
// do on every table call. So one walk of /proc builds a map from inode to
// holders (pid, fd), and each use checks the holders of the sockets it asks
// for with one readlink each: a holder that no longer names the socket is
// dropped at once, so a row never names a process that let go of the socket.
// Holders that appear later are only found by a walk, so the map is walked
// again when it is a second old, when a socket is unknown to it, and when none
// of a live socket's holders still holds it.
//
// A walk rereads only the processes that may have changed their descriptor
// table since the last one: new processes (a pid not seen before, or a pid
// whose /proc entry is a new one) and processes that have run since. A table
// changes only by a thread of its own process (open, accept, receive, dup,
// fork), and every thread's /proc/PID/task/TID/schedstat (run time, number of
// runs) moves once it has run (when it stops, or at the next timer tick: the
// walking process itself is therefore always reread); a process whose threads
// have all stood still keeps its holders. That makes a walk cost what the active processes
// hold rather than every descriptor of the machine.
//
// Some sockets have no visible holder: inode 0 (no open file, e.g. TIME_WAIT),
// or holders this process may not read. They are remembered as unowned after
// the walk that missed them, so they do not force a walk on every call; one
// that is not asked about for a second is forgotten, so the memory follows
// the tables.

#include <chrono>
#include <cstdint>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "../WinTypes.h"
#include "UniqueFd.h"

namespace platform::linuxos {

// The holders of each socket of one request, in the request's order.
class OwnerLists {
public:
    // Lowest pid first; empty when no visible process holds the socket.
    std::span<const DWORD> of(std::size_t socket) const;
    std::size_t size() const { return ends_.size(); }

private:
    friend class SocketOwners;
    std::vector<DWORD> pids_;
    std::vector<std::uint32_t> ends_;  // the pids of socket i end at ends_[i]
};

class SocketOwners {
public:
    // procRoot: where the process directories are, /proc on a real system.
    explicit SocketOwners(const std::string& procRoot = "/proc");

    OwnerLists Resolve(std::span<const std::uint32_t> inodes);

    // How often /proc was walked, and how many processes' descriptor tables
    // were read in all, for the tests of when and how much it is walked.
    std::uint64_t walks() const { return walks_; }
    std::uint64_t tablesRead() const { return tablesRead_; }

private:
    using Clock = std::chrono::steady_clock;
    struct Holding {
        std::uint32_t inode;
        DWORD pid;
        std::uint32_t fd;
        auto operator<=>(const Holding&) const = default;
    };
    // A process as the last walk saw it.
    struct Process {
        DWORD pid;
        std::uint64_t entry;     // inode of its /proc entry: a new one is a new process
        std::uint64_t activity;  // changes whenever one of its threads has run
    };
    struct UnownedMark {
        std::uint32_t inode;
        Clock::time_point lastAsked;
    };

    // The holders that still hold each socket; false when the map may miss
    // some (a socket unknown to it, or one that lost all its known holders).
    bool ResolveFromMap(std::span<const std::uint32_t> inodes, Clock::time_point now, OwnerLists& owners);
    void Walk();
    void ReadDescriptors(DWORD pid, std::vector<Holding>& holdings);
    void MarkUnowned(std::span<const std::uint32_t> inodes, Clock::time_point now);
    std::span<const Holding> HoldingsOf(std::uint32_t inode) const;
    UnownedMark* UnownedMarkOf(std::uint32_t inode);

    std::mutex mutex_;
    UniqueFd proc_;
    std::vector<Holding> holdings_;   // sorted
    std::vector<Process> processes_;  // sorted by pid
    std::vector<UnownedMark> unowned_;  // sorted by inode
    Clock::time_point walkedAt_{};
    bool walked_ = false;
    std::uint64_t walks_ = 0;
    std::uint64_t tablesRead_ = 0;
    std::vector<std::byte> listing_;  // getdents buffer, kept from walk to walk
};

}  // namespace platform::linuxos
