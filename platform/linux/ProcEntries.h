#pragma once
// The few /proc files the owner map reads about a process, its threads and
// its descriptors, parsed without allocating: numbered directory entries,
// status, scheduler statistics and descriptor links.

#include <sys/types.h>

#include <algorithm>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <dirent.h>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "../WinTypes.h"

namespace platform::linuxos {

std::optional<std::uint32_t> DecimalValue(std::string_view text);

// decimal number, the way /proc names processes, threads and descriptors,
// until visit returns false. Stops quietly when the directory goes away
// under it.
template <class Visit>
void ForEachNumberedEntry(int directory, std::vector<std::byte>& buffer, Visit visit)
{
    constexpr std::size_t nameAt = offsetof(dirent64, d_name);
    for (;;) {
        const ssize_t filled = ::getdents64(directory, buffer.data(), buffer.size());
        if (filled <= 0)
            return;
        std::span<const std::byte> rest(buffer.data(), static_cast<std::size_t>(filled));
        while (rest.size() > nameAt) {
            unsigned short length = 0;
            std::memcpy(&length, rest.data() + offsetof(dirent64, d_reclen), sizeof length);
            if (length <= nameAt || length > rest.size())
                return;
            std::uint64_t inode = 0;
            std::memcpy(&inode, rest.data() + offsetof(dirent64, d_ino), sizeof inode);
            const auto* name = reinterpret_cast<const char*>(rest.data() + nameAt);
            if (const auto number = DecimalValue({name, ::strnlen(name, length - nameAt)}); number && !visit(*number, inode))
                return;
            rest = rest.subspan(length);
        }
    }
}

// "PID/task/TID/<leaf>" (or "PID/<leaf>" without a thread), relative to /proc.
struct ProcPath {
    ProcPath(DWORD pid, std::optional<DWORD> tid, std::string_view leaf)
    {
        char* at = std::to_chars(text, text + 10, pid).ptr;
        if (tid) {
            at = std::copy_n("/task/", 6, at);
            at = std::to_chars(at, at + 10, *tid).ptr;
        }
        *at++ = '/';
        *std::copy(leaf.begin(), leaf.end(), at) = '\0';
    }
    char text[48];
};

// What a status file tells about a thread and its process.
struct TaskStatus {
    char state = 0;  // R running, Z zombie, ...
    std::uint32_t threads = 0;
    bool kernel = false;
};

std::optional<TaskStatus> ReadStatus(int proc, const ProcPath& path);

// A thread's scheduler statistics: its run time, which grows whenever it is
// switched out or a timer tick finds it running, and how often it was
// switched in. Equal figures mean it has not run in between, unless it was
// running all along.
struct ThreadSchedule {
    std::uint64_t runTime = 0;
    std::uint64_t runs = 0;
    bool operator==(const ThreadSchedule&) const = default;
};

std::optional<ThreadSchedule> ReadSchedule(int proc, const ProcPath& path);

// A thread as a read of its process found it.
struct TaskSeen {
    DWORD tid = 0;
    std::optional<ThreadSchedule> schedule;  // read before the status
    TaskStatus status;  // of a thread but the leader, only its state
};

// The threads of a process; false when the process is gone. Each thread's
// statistics are read before its state, so that a thread that was running
// when they were read is either running still or has been switched out since.
bool ReadTasks(int proc, DWORD pid, std::vector<std::byte>& buffer, std::vector<TaskSeen>& tasks);

// What a descriptor refers to, as far as the owner map cares.
struct DescriptorTarget {
    std::optional<std::uint32_t> socket;  // a socket's inode
    bool ring = false;                    // an io_uring instance
    bool vanished = false;                // no such descriptor (any more)
};

DescriptorTarget TargetAt(int descriptors, std::uint32_t fd);

// Whether two threads use one descriptor table; nothing when kcmp may not tell.
std::optional<bool> ShareTable(DWORD a, DWORD b);

bool Live(const TaskStatus& status);

}  // namespace platform::linuxos
