#include "SocketOwners.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/kcmp.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstddef>
#include <cstring>
#include <exception>
#include <string_view>
#include <thread>
#include <utility>

#include "Pidfd.h"
#include "ProcFile.h"
#include "ProcessIdentity.h"

namespace platform::linuxos {

namespace {

constexpr auto UnownedMarkLifetime = std::chrono::seconds(1);
constexpr std::size_t ListingBufferSize = 64 * 1024;
// Reading /proc is system calls that run side by side on several cores; a
// few processes are not worth a thread.
constexpr std::size_t MaxWorkers = 4;
constexpr std::size_t ItemsPerWorker = 16;

std::size_t WorkerCount()
{
    return std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, MaxWorkers);
}

// Runs work(i, buffer) for every i below count, spread over the workers,
// each with a buffer of its own; an exception of a worker reaches the caller
// once all have ended.
template <class Work>
void ForEachInParallel(std::size_t count, std::vector<std::vector<std::byte>>& buffers, Work work)
{
    const std::size_t workers = std::min(buffers.size(), count / ItemsPerWorker + 1);
    std::vector<std::exception_ptr> errors(workers);
    const auto run = [&](std::size_t worker) {
        try {
            for (std::size_t i = worker; i < count; i += workers)
                work(i, buffers[worker]);
        } catch (...) {
            errors[worker] = std::current_exception();
        }
    };
    {
        std::vector<std::jthread> helpers;
        for (std::size_t worker = 1; worker < workers; ++worker)
            helpers.emplace_back(run, worker);
        run(0);
    }
    for (const std::exception_ptr& error : errors)
        if (error)
            std::rethrow_exception(error);
}

std::optional<std::uint32_t> DecimalValue(std::string_view text)
{
    std::uint32_t value = 0;
    const char* end = text.data() + text.size();
    const auto result = std::from_chars(text.data(), end, value);
    if (text.empty() || result.ec != std::errc() || result.ptr != end)
        return std::nullopt;
    return value;
}

// Calls visit(number, inode) for every entry of a directory whose name is a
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

std::optional<TaskStatus> ReadStatus(int proc, const ProcPath& path)
{
    char text[4096];
    std::string_view rest = ReadProcFile(proc, path.text, text);
    if (rest.empty())
        return std::nullopt;
    TaskStatus status;
    bool threadsSeen = false;
    while (!rest.empty()) {
        const auto lineEnd = std::min(rest.find('\n'), rest.size());
        const std::string_view line = rest.substr(0, lineEnd);
        rest.remove_prefix(std::min(lineEnd + 1, rest.size()));
        const auto colon = line.find(':');
        if (colon == std::string_view::npos)
            continue;
        const std::string_view key = line.substr(0, colon);
        std::string_view value = line.substr(colon + 1);
        value.remove_prefix(std::min(value.find_first_not_of(" \t"), value.size()));
        std::uint32_t number = 0;
        std::from_chars(value.data(), value.data() + value.size(), number);
        if (key == "State")
            status.state = value.empty() ? '?' : value.front();
        else if (key == "Threads")
            threadsSeen = (status.threads = number, true);
        else if (key == "Kthread")
            status.kernel = number == 1;
    }
    // A file cut short proves nothing.
    if (status.state == 0 || !threadsSeen)
        return std::nullopt;
    return status;
}

std::optional<ThreadSchedule> ReadSchedule(int proc, const ProcPath& path)
{
    char text[96];
    const std::string_view line = ReadProcFile(proc, path.text, text);
    if (line.empty())
        return std::nullopt;
    // "run-time wait-time runs"
    std::uint64_t fields[3] = {};
    const char* at = line.data();
    const char* end = line.data() + line.size();
    for (std::uint64_t& field : fields) {
        const auto parsed = std::from_chars(at, end, field);
        if (parsed.ec != std::errc())
            return std::nullopt;
        at = parsed.ptr + (parsed.ptr < end ? 1 : 0);
    }
    return ThreadSchedule{fields[0], fields[2]};
}

// A thread as a read of its process found it.
struct TaskSeen {
    DWORD tid = 0;
    std::optional<ThreadSchedule> schedule;  // read before the status
    TaskStatus status;
};

// The threads of a process; false when the process is gone. Each thread's
// statistics are read before its state, so that a thread that was running
// when they were read is either running still or has been switched out since.
bool ReadTasks(int proc, DWORD pid, std::vector<std::byte>& buffer, std::vector<TaskSeen>& tasks)
{
    tasks.clear();
    TaskSeen leader{pid, ReadSchedule(proc, ProcPath(pid, std::nullopt, "schedstat")), {}};
    const auto leaderStatus = ReadStatus(proc, ProcPath(pid, std::nullopt, "status"));
    if (!leaderStatus)
        return false;
    leader.status = *leaderStatus;
    if (leader.status.kernel || (leader.status.threads == 1 && leader.status.state != 'Z')) {
        tasks.push_back(leader);
        return true;
    }
    const UniqueFd directory(::openat(proc, ProcPath(pid, std::nullopt, "task").text,
                                      O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!directory)
        return false;
    ForEachNumberedEntry(directory.get(), buffer, [&](std::uint32_t tid, std::uint64_t) {
        TaskSeen task{tid, ReadSchedule(proc, ProcPath(pid, tid, "schedstat")), {}};
        if (const auto status = ReadStatus(proc, ProcPath(pid, tid, "status"))) {
            task.status = *status;
            tasks.push_back(task);
        }
        return true;
    });
    std::ranges::sort(tasks, {}, &TaskSeen::tid);
    return !tasks.empty();
}

// What a descriptor refers to, as far as the owner map cares.
struct DescriptorTarget {
    std::optional<std::uint32_t> socket;  // a socket's inode
    bool ring = false;                    // an io_uring instance
};

DescriptorTarget TargetAt(int descriptors, std::uint32_t fd)
{
    char name[12];
    *std::to_chars(name, name + sizeof name - 1, fd).ptr = '\0';
    char target[32];  // "socket:[4294967295]" fits; any longer target is neither
    const ssize_t length = ::readlinkat(descriptors, name, target, sizeof target);
    if (length <= 0 || static_cast<std::size_t>(length) == sizeof target)
        return {};
    constexpr std::string_view prefix = "socket:[";
    const std::string_view text(target, static_cast<std::size_t>(length));
    if (text == "anon_inode:[io_uring]")
        return {std::nullopt, true};
    if (!text.starts_with(prefix) || !text.ends_with(']'))
        return {};
    const auto inode = DecimalValue(text.substr(prefix.size(), text.size() - prefix.size() - 1));
    return {inode == 0u ? std::nullopt : inode, false};
}

// Whether two threads use one descriptor table; nothing when kcmp may not tell.
std::optional<bool> ShareTable(DWORD a, DWORD b)
{
    const long order = ::syscall(SYS_kcmp, static_cast<pid_t>(a), static_cast<pid_t>(b), KCMP_FILES, 0, 0);
    if (order < 0)
        return std::nullopt;
    return order == 0;
}

bool Live(const TaskStatus& status) { return status.state != 'Z' && status.state != 'X'; }

}  // namespace

std::span<const SocketOwner> OwnerLists::of(std::size_t socket) const
{
    const std::uint32_t first = socket == 0 ? 0 : ends_[socket - 1];
    return std::span<const SocketOwner>(owners_).subspan(first, ends_[socket] - first);
}

SocketOwners::SocketOwners()
    : account_(::geteuid()),
      proc_(::open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC)),
      buffers_(WorkerCount(), std::vector<std::byte>(ListingBufferSize))
{
}

bool SocketOwners::MayRead(DWORD pid) const
{
    // The descriptors of a process are open to an account that is not root
    // only while the process runs as that account and may be inspected,
    // which is when its /proc entry belongs to that account.
    struct stat entry {};
    return account_ == 0
        || (::fstatat(proc_.get(), ProcPath(pid, std::nullopt, "").text, &entry, 0) == 0 && entry.st_uid == account_);
}

OwnerLists SocketOwners::Resolve(std::span<const std::uint32_t> inodes, bool mappable)
{
    const std::lock_guard lock(mutex_);
    const auto now = Clock::now();
    bool swept = false;
    if (!sweptAt_ || now - *sweptAt_ >= FreshFor) {
        Sweep(now);
        swept = true;
    } else {
        Recheck(inodes);
    }
    OwnerLists owners;
    bool complete = Assign(inodes, now, owners);
    if (!complete && !swept) {
        Sweep(now);
        swept = true;
        owners = OwnerLists();
        complete = Assign(inodes, now, owners);
    }
    if (swept) {
        // Assign tells whether a socket is neither held nor marked, and only
        // such sockets are searched for.
        if (!complete && SearchWithoutDescriptors(inodes, mappable)) {
            owners = OwnerLists();
            Assign(inodes, now, owners);
        }
        MarkUnowned(inodes, now);
    }
    return owners;
}

void SocketOwners::Sweep(Clock::time_point now)
{
    ++sweeps_;
    sweptAt_ = now;
    std::erase_if(orphaned_, [&](const Orphan& orphan) { return now - orphan.since >= UnownedMarkLifetime; });
    if (!proc_ || ::lseek(proc_.get(), 0, SEEK_SET) != 0) {
        processes_.clear();
        holdings_.clear();
        return;
    }
    std::vector<std::pair<DWORD, std::uint64_t>> listed;  // (pid, entry), ascending
    ForEachNumberedEntry(proc_.get(), buffers_.front(), [&](std::uint32_t pid, std::uint64_t entry) {
        if (MayRead(pid))
            listed.emplace_back(pid, entry);
        return true;
    });
    std::ranges::sort(listed);
    std::vector<Look> looks(listed.size());
    ForEachInParallel(listed.size(), buffers_, [&](std::size_t i, std::vector<std::byte>& buffer) {
        const Process* known = Find(listed[i].first);
        looks[i] = known == nullptr || known->entry != listed[i].second ? Look::Changed : Examine(*known, buffer);
    });
    // The record of a process that may have changed stays until it is read
    // again: what it held tells what to look for afresh.
    std::vector<Process> kept;
    std::vector<ProcessEntry> stale;
    for (std::size_t i = 0; i < listed.size(); ++i) {
        Process* known = Find(listed[i].first);
        if (looks[i] == Look::Changed)
            stale.push_back(listed[i]);
        if (known != nullptr && (looks[i] == Look::Same || (looks[i] == Look::Changed && known->entry == listed[i].second)))
            kept.push_back(std::move(*known));
    }
    // Ended processes go, and with them what the map knew of their tables.
    std::vector<DWORD> vanished;
    for (const Process& process : processes_)
        if (!std::ranges::binary_search(kept, process.pid, {}, &Process::pid))
            vanished.push_back(process.pid);
    processes_ = std::move(kept);
    Reread(std::move(stale), vanished);
}

void SocketOwners::Recheck(std::span<const std::uint32_t> inodes)
{
    std::vector<DWORD> named;
    for (const std::uint32_t inode : inodes)
        for (const Holding& holding : HoldingsOf(inode))
            named.push_back(holding.pid);
    std::ranges::sort(named);
    named.erase(std::ranges::unique(named).begin(), named.end());
    std::vector<Look> looks(named.size());
    ForEachInParallel(named.size(), buffers_, [&](std::size_t i, std::vector<std::byte>& buffer) {
        const Process* process = Find(named[i]);
        looks[i] = process == nullptr ? Look::Same : Examine(*process, buffer);
    });
    std::vector<ProcessEntry> stale;
    for (std::size_t i = 0; i < named.size(); ++i)
        if (looks[i] != Look::Same)
            stale.emplace_back(named[i], Find(named[i])->entry);
    if (!stale.empty())
        Reread(std::move(stale));
}

SocketOwners::Look SocketOwners::Examine(const Process& process, std::vector<std::byte>& buffer) const
{
    if (process.kernel)
        return Look::Same;
    if (process.running)
        return ::faccessat(proc_.get(), ProcPath(process.pid, std::nullopt, "stat").text, F_OK, 0) == 0 ? Look::Changed
                                                                                                     : Look::Gone;
    const auto unchanged = [&](DWORD tid, const std::optional<ThreadSchedule>& now) {
        const auto then = std::ranges::lower_bound(process.tasks, tid, {}, &Task::tid);
        return now && then != process.tasks.end() && then->tid == tid && then->schedule == *now;
    };
    // A new thread is made by one that runs, so a single thread that has
    // not run is all there is.
    const auto leader = ReadSchedule(proc_.get(), ProcPath(process.pid, std::nullopt, "schedstat"));
    if (!leader)
        return Look::Gone;
    if (!unchanged(process.pid, leader))
        return Look::Changed;
    if (process.tasks.size() == 1)
        return Look::Same;
    const UniqueFd tasks(::openat(proc_.get(), ProcPath(process.pid, std::nullopt, "task").text,
                                  O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!tasks)
        return Look::Gone;
    // The first thread that has run settles it.
    std::size_t matched = 0;
    bool same = true;
    ForEachNumberedEntry(tasks.get(), buffer, [&](std::uint32_t tid, std::uint64_t) {
        same = tid == process.pid || unchanged(tid, ReadSchedule(proc_.get(), ProcPath(process.pid, tid, "schedstat")));
        matched += same;
        return same;
    });
    return same && matched == process.tasks.size() ? Look::Same : Look::Changed;
}

void SocketOwners::Reread(std::vector<ProcessEntry> stale, std::span<const DWORD> vanished)
{
    // A change of a shared table is a change for every process that uses
    // it, and so is the end of one of them: what it did last may be unseen.
    const auto pidsOf = [&] {
        std::vector<DWORD> pids(vanished.begin(), vanished.end());
        for (const ProcessEntry& entry : stale)
            pids.push_back(entry.first);
        std::ranges::sort(pids);
        return pids;
    };
    for (const DWORD sharer : shared_.SharersOf(pidsOf()))
        if (const Process* other = Find(sharer))
            stale.emplace_back(sharer, other->entry);
    const std::vector<DWORD> pids = pidsOf();
    shared_.Remove(pids);
    // What a process held without a descriptor is checked again in that
    // process alone; what it held with one may now be held without.
    std::vector<std::vector<std::uint32_t>> heldOtherwise(stale.size());
    std::vector<std::uint32_t> heldBefore;
    for (std::size_t i = 0; i < stale.size(); ++i)
        if (Process* known = Find(stale[i].first)) {
            heldOtherwise[i] = std::move(known->withoutDescriptor);
            heldBefore.insert(heldBefore.end(), known->sockets.begin(), known->sockets.end());
        }
    std::erase_if(processes_, [&](const Process& process) { return std::ranges::binary_search(pids, process.pid); });
    std::vector<std::optional<Process>> fresh(stale.size());
    ForEachInParallel(fresh.size(), buffers_, [&](std::size_t i, std::vector<std::byte>& buffer) {
        fresh[i] = Read(stale[i].first, stale[i].second, buffer);
        if (fresh[i] && !heldOtherwise[i].empty())
            SearchProcess(*fresh[i], heldOtherwise[i], true);
    });
    for (std::optional<Process>& process : fresh)
        if (process) {
            for (const DWORD tid : process->tables)
                shared_.Add(process->pid, tid);
            processes_.push_back(std::move(*process));
        }
    std::ranges::sort(processes_, {}, &Process::pid);
    RebuildHoldings();
    const auto now = Clock::now();
    for (const std::uint32_t inode : heldBefore)
        if (HoldingsOf(inode).empty())
            orphaned_.push_back({inode, now});
    std::ranges::sort(orphaned_, {}, &Orphan::inode);
}

std::optional<SocketOwners::Process> SocketOwners::Read(DWORD pid, std::uint64_t entry,
                                                        std::vector<std::byte>& buffer) const
{
    // The pidfd ties what is read to one process: if it is still alive once
    // everything is read, the id named it all along.
    const UniqueFd pidfd(::pidfd_open(static_cast<pid_t>(pid), 0));
    if (!pidfd)
        return std::nullopt;
    // The threads' figures come before the tables: a change after them shows next time.
    std::vector<TaskSeen> tasks;
    if (!ReadTasks(proc_.get(), pid, buffer, tasks))
        return std::nullopt;
    Process process;
    process.pid = pid;
    process.entry = entry;
    if (tasks.front().status.kernel) {
        process.kernel = true;
        return process;
    }
    std::vector<DWORD> liveTasks;
    for (const TaskSeen& task : tasks) {
        if (task.schedule)
            process.tasks.push_back({task.tid, *task.schedule});
        process.running |= task.status.state == 'R' || !task.schedule;
        if (Live(task.status))
            liveTasks.push_back(task.tid);
    }
    ReadTables(process, liveTasks, buffer);
    if (PidfdHasEnded(pidfd.get()))
        return std::nullopt;
    process.identity = IdentityOf(pidfd.get(), proc_.get(), ProcPath(pid, std::nullopt, "stat").text);
    return process;
}

void SocketOwners::ReadTables(Process& process, std::span<const DWORD> liveTasks,
                              std::vector<std::byte>& buffer) const
{
    // The first live thread's table, and that of every live thread with
    // another one. Where kcmp may not compare them (a process this one may
    // read but not inspect further), the threads are taken to share the
    // first one's table, as threads almost always do.
    const auto readTable = [&](DWORD tid) {
        process.tables.push_back(tid);
        const UniqueFd descriptors(::openat(proc_.get(), ProcPath(process.pid, tid, "fd").text,
                                            O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (!descriptors)
            return;  // gone, or not ours to read
        ++tablesRead_;
        ForEachNumberedEntry(descriptors.get(), buffer, [&](std::uint32_t fd, std::uint64_t) {
            const DescriptorTarget target = TargetAt(descriptors.get(), fd);
            if (target.socket)
                process.sockets.push_back(*target.socket);
            if (target.ring)
                process.rings.push_back({tid, fd});
            return true;
        });
    };
    for (const DWORD tid : liveTasks)
        if (process.tables.empty() || ShareTable(process.tables.front(), tid) == false)
            readTable(tid);
    std::ranges::sort(process.sockets);
    process.sockets.erase(std::ranges::unique(process.sockets).begin(), process.sockets.end());
}

void SocketOwners::SearchProcess(Process& process, std::span<const std::uint32_t> wanted, bool mappings) const
{
    std::vector<std::uint32_t>& held = process.withoutDescriptor;
    AddRingFiles(proc_.get(), process.pid, process.rings, wanted, held);
    if (mappings && !process.kernel)
        AddMappedSockets(proc_.get(), process.pid, wanted, held);
    std::ranges::sort(held);
    held.erase(std::ranges::unique(held).begin(), held.end());
}

bool SocketOwners::SearchWithoutDescriptors(std::span<const std::uint32_t> inodes, bool mappable)
{
    // Only sockets that are new to the search: a marked one was searched
    // when it was marked. Mappings are read only for sockets that lately
    // lost their last holder: reading them costs as much again as a sweep.
    std::vector<std::uint32_t> wanted, mappedWanted;
    for (const std::uint32_t inode : inodes)
        if (inode != 0 && HoldingsOf(inode).empty() && UnownedMarkOf(inode) == nullptr) {
            wanted.push_back(inode);
            if (mappable && std::ranges::binary_search(orphaned_, inode, {}, &Orphan::inode))
                mappedWanted.push_back(inode);
        }
    if (wanted.empty())
        return false;
    std::ranges::sort(wanted);
    std::ranges::sort(mappedWanted);
    std::erase_if(orphaned_, [&](const Orphan& orphan) { return std::ranges::binary_search(mappedWanted, orphan.inode); });
    std::vector<std::size_t> before(processes_.size());
    ForEachInParallel(processes_.size(), buffers_, [&](std::size_t i, std::vector<std::byte>&) {
        Process& process = processes_[i];
        before[i] = process.withoutDescriptor.size();
        if (!process.rings.empty())
            SearchProcess(process, wanted, false);
        if (!mappedWanted.empty())
            SearchProcess(process, mappedWanted, true);
    });
    bool any = false;
    for (std::size_t i = 0; i < processes_.size(); ++i)
        any |= processes_[i].withoutDescriptor.size() != before[i];
    if (any)
        RebuildHoldings();
    return any;
}

void SocketOwners::RebuildHoldings()
{
    holdings_.clear();
    for (const Process& process : processes_) {
        for (const std::uint32_t inode : process.sockets)
            holdings_.push_back({inode, process.pid, process.identity});
        for (const std::uint32_t inode : process.withoutDescriptor)
            holdings_.push_back({inode, process.pid, process.identity});
    }
    std::ranges::sort(holdings_);
    holdings_.erase(std::ranges::unique(holdings_).begin(), holdings_.end());
}

bool SocketOwners::Assign(std::span<const std::uint32_t> inodes, Clock::time_point now, OwnerLists& owners)
{
    bool complete = true;
    for (const std::uint32_t inode : inodes) {
        const auto holdings = inode == 0 ? std::span<const Holding>() : HoldingsOf(inode);
        for (const Holding& holding : holdings)
            owners.owners_.push_back({holding.pid, holding.identity});
        owners.ends_.push_back(static_cast<std::uint32_t>(owners.owners_.size()));
        if (inode == 0 || !holdings.empty())
            continue;
        if (UnownedMark* mark = UnownedMarkOf(inode))
            mark->lastAsked = now;
        else
            complete = false;  // new since the sweep, or its holders let go of it
    }
    return complete;
}

void SocketOwners::MarkUnowned(std::span<const std::uint32_t> inodes, Clock::time_point now)
{
    std::erase_if(unowned_, [&](const UnownedMark& mark) {
        return now - mark.lastAsked >= UnownedMarkLifetime || !HoldingsOf(mark.inode).empty();
    });
    for (const std::uint32_t inode : inodes)
        if (inode != 0 && HoldingsOf(inode).empty())
            unowned_.push_back({inode, now});
    // Newest mark of an inode first, then keep only that one.
    std::ranges::sort(unowned_, [](const UnownedMark& a, const UnownedMark& b) {
        return a.inode != b.inode ? a.inode < b.inode : a.lastAsked > b.lastAsked;
    });
    const auto duplicates = std::ranges::unique(unowned_, {}, &UnownedMark::inode);
    unowned_.erase(duplicates.begin(), duplicates.end());
}

const SocketOwners::Process* SocketOwners::Find(DWORD pid) const
{
    const auto found = std::ranges::lower_bound(processes_, pid, {}, &Process::pid);
    return found != processes_.end() && found->pid == pid ? &*found : nullptr;
}

SocketOwners::Process* SocketOwners::Find(DWORD pid)
{
    return const_cast<Process*>(std::as_const(*this).Find(pid));
}

std::span<const SocketOwners::Holding> SocketOwners::HoldingsOf(std::uint32_t inode) const
{
    const auto first = std::ranges::lower_bound(holdings_, inode, {}, &Holding::inode);
    const auto last = std::ranges::upper_bound(first, holdings_.end(), inode, {}, &Holding::inode);
    return {first, last};
}

SocketOwners::UnownedMark* SocketOwners::UnownedMarkOf(std::uint32_t inode)
{
    const auto found = std::ranges::lower_bound(unowned_, inode, {}, &UnownedMark::inode);
    return found != unowned_.end() && found->inode == inode ? &*found : nullptr;
}

}  // namespace platform::linuxos
