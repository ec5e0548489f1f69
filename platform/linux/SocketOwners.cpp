#include "SocketOwners.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/kcmp.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cstddef>
#include <cstring>
#include <exception>
#include <string_view>
#include <thread>
#include <tuple>
#include <utility>

#include "Pidfd.h"
#include "ProcFile.h"
#include "ProcessIdentity.h"

namespace platform::linuxos {

namespace {

// A mark of a socket without a holder lasts while the socket is asked about
// now and then, as a window does on every refresh; a letting go is looked
// for harder for a second.
constexpr auto UnownedMarkLifetime = std::chrono::seconds(10);
constexpr auto LetGoLifetime = std::chrono::seconds(1);
constexpr std::size_t ListingBufferSize = 64 * 1024;
// How often a read looks again for a socket that moved under it, and at how
// many free or vanished numbers each time: a new descriptor takes the lowest
// free number.
constexpr int MovedSocketRounds = 8;
constexpr std::size_t MovedSocketPlaces = 64;
// Reading /proc is system calls that run side by side on several cores. A
// few checks of a process (a file or two each) are not worth a thread; the
// read of a whole process is (its threads, its table, its mappings).
constexpr std::size_t MaxWorkers = 4;
constexpr std::size_t ChecksPerWorker = 16;
constexpr std::size_t ReadsPerWorker = 1;
// A large table's descriptors are read side by side too.
constexpr std::size_t TargetsPerWorker = 512;

std::size_t WorkerCount()
{
    return std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, MaxWorkers);
}

// Runs work(i, worker) for every i below count, spread over the workers (a
// worker for every itemsPerWorker items, maxWorkers at the most); an
// exception of a worker reaches the caller once all have ended.
template <class Work>
void RunInParallel(std::size_t count, std::size_t itemsPerWorker, std::size_t maxWorkers, Work work)
{
    const std::size_t workers = std::clamp<std::size_t>((count + itemsPerWorker - 1) / itemsPerWorker, 1, maxWorkers);
    std::vector<std::exception_ptr> errors(workers);
    const auto run = [&](std::size_t worker) {
        try {
            for (std::size_t i = worker; i < count; i += workers)
                work(i, worker);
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

// RunInParallel with work(i, buffer): each worker has a buffer of its own.
template <class Work>
void ForEachInParallel(std::size_t count, std::size_t itemsPerWorker, std::vector<std::vector<std::byte>>& buffers,
                       Work work)
{
    RunInParallel(count, itemsPerWorker, buffers.size(),
                  [&](std::size_t i, std::size_t worker) { work(i, buffers[worker]); });
}

bool Contains(std::span<const std::uint32_t> sorted, std::uint32_t inode)
{
    return std::ranges::binary_search(sorted, inode);
}

// What one pass over a table found where: the numbers listed, in order, and
// those that vanished before their link was read.
struct TablePass {
    std::vector<std::uint32_t> listed;
    std::vector<std::uint32_t> vanished;
};

// The numbers worth reading again for a socket that moved during a pass:
// those vanished and the lowest that were free, as many as allowed.
std::vector<std::uint32_t> MovedSocketPlacesOf(const TablePass& pass)
{
    std::vector<std::uint32_t> places(pass.vanished.begin(), pass.vanished.end());
    std::uint32_t number = 0;
    for (auto listed = pass.listed.begin(); places.size() < MovedSocketPlaces; ++number) {
        while (listed != pass.listed.end() && *listed < number)
            ++listed;
        if (listed == pass.listed.end() || *listed != number)
            places.push_back(number);
    }
    return places;
}

// The targets that tell something (a socket, a ring, a descriptor gone) of
// the listed descriptors of a table, read side by side for a large table.
std::vector<std::pair<std::uint32_t, DescriptorTarget>> NotableTargets(int descriptors,
                                                                       std::span<const std::uint32_t> listed)
{
    std::vector<std::vector<std::pair<std::uint32_t, DescriptorTarget>>> found(MaxWorkers);
    RunInParallel(listed.size(), TargetsPerWorker, MaxWorkers, [&](std::size_t i, std::size_t worker) {
        const DescriptorTarget target = TargetAt(descriptors, listed[i]);
        if (target.socket || target.ring || target.vanished)
            found[worker].emplace_back(listed[i], target);
    });
    for (std::size_t worker = 1; worker < found.size(); ++worker)
        found.front().insert(found.front().end(), found[worker].begin(), found[worker].end());
    return std::move(found.front());
}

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

bool SocketOwners::Process::sees(std::uint32_t inode) const
{
    return std::ranges::binary_search(sockets, inode, {}, &Seat::inode) || Contains(ringFiles, inode)
        || Contains(mapped, inode);
}

std::vector<std::uint32_t> SocketOwners::Process::held() const
{
    std::vector<std::uint32_t> inodes;
    for (const Seat& seat : sockets)
        inodes.push_back(seat.inode);
    for (const auto* more : {&ringFiles, &mapped, &unsettled})
        inodes.insert(inodes.end(), more->begin(), more->end());
    std::ranges::sort(inodes);
    inodes.erase(std::ranges::unique(inodes).begin(), inodes.end());
    return inodes;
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

bool SocketOwners::SweepDueAt(Clock::time_point now) const { return !sweptAt_ || now - *sweptAt_ >= FreshFor; }

bool SocketOwners::SweepDue()
{
    const std::lock_guard lock(mutex_);
    return SweepDueAt(Clock::now());
}

void SocketOwners::Prepare()
{
    const std::lock_guard lock(mutex_);
    const auto now = Clock::now();
    if (!SweepDueAt(now))
        return;
    // The call's sockets are not known yet; those its tables listed last
    // stand for them.
    std::vector<std::uint32_t> listed;
    for (const auto& listing : listings_)
        listed.insert(listed.end(), listing.second.begin(), listing.second.end());
    std::ranges::sort(listed);
    Sweep(ExamineAll(now), listed);
    preparedAt_ = now;
}

namespace {

std::vector<std::uint32_t> SortedUnique(std::span<const std::uint32_t> inodes)
{
    std::vector<std::uint32_t> sorted(inodes.begin(), inodes.end());
    std::ranges::sort(sorted);
    sorted.erase(std::ranges::unique(sorted).begin(), sorted.end());
    return sorted;
}

}  // namespace

OwnerLists SocketOwners::Resolve(std::span<const std::uint32_t> inodes)
{
    const std::lock_guard lock(mutex_);
    return ResolveAsked(SortedUnique(inodes), inodes);
}

OwnerLists SocketOwners::ResolveTable(std::uint8_t protocol, std::span<const std::uint32_t> inodes)
{
    const std::lock_guard lock(mutex_);
    auto listing = std::ranges::find(listings_, protocol, &decltype(listings_)::value_type::first);
    if (listing == listings_.end())
        listing = listings_.emplace(listings_.end(), protocol, std::vector<std::uint32_t>());
    listing->second = SortedUnique(inodes);
    return ResolveAsked(listing->second, inodes);
}

OwnerLists SocketOwners::ResolveAsked(std::span<const std::uint32_t> asked, std::span<const std::uint32_t> inodes)
{
    const auto now = Clock::now();
    // A sweep that Prepare made while these sockets were dumped may have read
    // a process before it took or let go of one of them: so every holder
    // named that it read again is checked, and a socket that no known
    // process holds calls for a sweep of its own, as it does between sweeps.
    const std::optional<Clock::time_point> prepared = std::exchange(preparedAt_, std::nullopt);
    bool swept = prepared && sweptAt_ == prepared && now - *prepared < FreshFor, sweptSinceAsked = false;
    if (!swept && SweepDueAt(now)) {
        Sweep(ExamineAll(now), asked);
        swept = sweptSinceAsked = true;
    }
    Confirm(asked, sweptSinceAsked ? Clock::time_point::max() : swept ? *prepared : Clock::time_point::min(), now);
    OwnerLists owners;
    const auto assignAgain = [&] {
        owners = OwnerLists();
        return Assign(inodes, now, owners);
    };
    // A socket no known process holds: new since the sweep, let go of, or
    // taken by a process that has run, whose table may be a large one.
    bool complete = Assign(inodes, now, owners);
    if (!complete && !sweptSinceAsked) {
        Sweep(ExamineAll(now), asked);
        Confirm(asked, Clock::time_point::max(), now);
        swept = sweptSinceAsked = true;
        complete = assignAgain();
    }
    if (!complete && Settle(now, asked))
        assignAgain();
    if (swept)
        MarkUnowned(inodes, now);
    return owners;
}

SocketOwners::Examination SocketOwners::ExamineAll(Clock::time_point now)
{
    Examination examination{now, {}, {}, false};
    if (!proc_ || ::lseek(proc_.get(), 0, SEEK_SET) != 0)
        return examination;
    examination.listedAll = true;
    auto& listed = examination.listed;
    ForEachNumberedEntry(proc_.get(), buffers_.front(), [&](std::uint32_t pid, std::uint64_t entry) {
        if (MayRead(pid))
            listed.emplace_back(pid, entry);
        return true;
    });
    std::ranges::sort(listed);
    examination.looks.resize(listed.size());
    ForEachInParallel(listed.size(), ChecksPerWorker, buffers_, [&](std::size_t i, std::vector<std::byte>& buffer) {
        const Process* known = Find(listed[i].first);
        examination.looks[i] = known == nullptr || known->entry != listed[i].second ? Look::Changed : Examine(*known, buffer);
    });
    return examination;
}

void SocketOwners::Sweep(Examination examination, std::span<const std::uint32_t> asked)
{
    ++sweeps_;
    sweptAt_ = examination.at;
    std::erase_if(lettingGo_, [&](const LetGo& letGo) { return examination.at - letGo.since >= LetGoLifetime; });
    if (!examination.listedAll) {
        processes_.clear();
        holdings_.clear();
        return;
    }
    const auto& listed = examination.listed;
    const auto& looks = examination.looks;
    // The record of a process that may have changed stays until it is read
    // again: what it held tells what to look for afresh. A large table that
    // has run stays as it is, to be confirmed where a call names it.
    std::vector<Process> kept;
    std::vector<ProcessEntry> stale;
    for (std::size_t i = 0; i < listed.size(); ++i) {
        Process* known = Find(listed[i].first);
        const bool same = known != nullptr && known->entry == listed[i].second;
        if (looks[i] == Look::Changed && !(same && known->large()))
            stale.push_back(listed[i]);
        if (same && looks[i] != Look::Gone)
            kept.push_back(std::move(*known));
    }
    // Ended processes go, and with them what the map knew of their tables.
    std::vector<DWORD> vanished;
    for (const Process& process : processes_)
        if (!std::ranges::binary_search(kept, process.pid, {}, &Process::pid))
            vanished.push_back(process.pid);
    processes_ = std::move(kept);
    Reread(std::move(stale), vanished, asked);
}

void SocketOwners::Confirm(std::span<const std::uint32_t> asked, Clock::time_point sweptBefore,
                           Clock::time_point since)
{
    // A sweep examined every process and read again every one that may have
    // changed, but the large ones.
    std::vector<DWORD> named;
    for (const std::uint32_t inode : asked)
        for (const Holding& holding : HoldingsOf(inode))
            named.push_back(holding.pid);
    std::ranges::sort(named);
    named.erase(std::ranges::unique(named).begin(), named.end());
    // A holding that a read missed is read again once per call, whether the
    // process has run or not: a read that it does not run through settles it.
    const auto unsettledAsked = [&](const Process& process) {
        return process.readAt < since
            && std::ranges::any_of(process.unsettled, [&](std::uint32_t inode) { return Contains(asked, inode); });
    };
    std::vector<char> confirmed(named.size());
    ForEachInParallel(named.size(), ChecksPerWorker, buffers_, [&](std::size_t i, std::vector<std::byte>& buffer) {
        const Process* process = Find(named[i]);
        if (process != nullptr && unsettledAsked(*process)) {
            confirmed[i] = false;
            return;
        }
        const bool swept = process != nullptr && !process->large() && process->readAt < sweptBefore;
        const Look look = process == nullptr || swept ? Look::Same : Examine(*process, buffer);
        confirmed[i] = look == Look::Same || (look == Look::Changed && StillHolds(*process, asked));
    });
    std::vector<ProcessEntry> stale;
    for (std::size_t i = 0; i < named.size(); ++i)
        if (!confirmed[i])
            stale.emplace_back(named[i], Find(named[i])->entry);
    if (!stale.empty())
        Reread(std::move(stale), {}, asked);
}

bool SocketOwners::Settle(Clock::time_point now, std::span<const std::uint32_t> asked)
{
    std::vector<std::size_t> large;
    for (std::size_t i = 0; i < processes_.size(); ++i)
        if (processes_[i].large() && now - processes_[i].readAt >= FreshFor)
            large.push_back(i);
    std::vector<Look> looks(large.size());
    ForEachInParallel(large.size(), ChecksPerWorker, buffers_, [&](std::size_t i, std::vector<std::byte>& buffer) {
        looks[i] = Examine(processes_[large[i]], buffer);
    });
    std::vector<ProcessEntry> stale;
    for (std::size_t i = 0; i < large.size(); ++i)
        if (looks[i] != Look::Same)
            stale.emplace_back(processes_[large[i]].pid, processes_[large[i]].entry);
    if (stale.empty())
        return false;
    Reread(std::move(stale), {}, asked);
    return true;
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

bool SocketOwners::StillHolds(const Process& process, std::span<const std::uint32_t> asked) const
{
    // Still the same process, holding each asked socket of its record where
    // it was seen: at its descriptor, in its rings, in its mappings. (What a
    // read missed is read again by the call itself.)
    struct stat entry {};
    if (::fstatat(proc_.get(), ProcPath(process.pid, std::nullopt, "").text, &entry, 0) != 0
        || entry.st_ino != process.entry)
        return false;
    std::optional<std::vector<std::uint32_t>> ringFiles, mapped;
    for (const std::uint32_t inode : asked) {
        if (!process.sees(inode))
            continue;
        const auto seat = std::ranges::lower_bound(process.sockets, inode, {}, &Seat::inode);
        if (seat != process.sockets.end() && seat->inode == inode) {
            const UniqueFd descriptors(::openat(proc_.get(), ProcPath(process.pid, seat->tid, "fd").text,
                                                O_RDONLY | O_DIRECTORY | O_CLOEXEC));
            if (!descriptors || TargetAt(descriptors.get(), seat->fd).socket != inode)
                return false;
        } else if (Contains(process.ringFiles, inode)) {
            if (!ringFiles)
                ringFiles = RingFilesOf(proc_.get(), process.pid, process.rings);
            if (!Contains(*ringFiles, inode))
                return false;
        } else {
            if (!mapped)
                mapped = MappedSocketsOf(proc_.get(), process.pid);
            if (!Contains(*mapped, inode))
                return false;
        }
    }
    return true;
}

void SocketOwners::Reread(std::vector<ProcessEntry> stale, std::span<const DWORD> vanished,
                          std::span<const std::uint32_t> asked)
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
    std::ranges::sort(stale);
    stale.erase(std::ranges::unique(stale).begin(), stale.end());
    const std::vector<DWORD> pids = pidsOf();
    shared_.Remove(pids);
    // A read looks harder for the asked sockets that the process held or
    // lately let go of, and for those whose every holder is read anew here:
    // one of these may have passed it on (a fork, a descriptor sent).
    std::vector<std::uint32_t> passedOn;
    for (const std::uint32_t inode : asked) {
        const auto holdings = HoldingsOf(inode);
        if (!holdings.empty() && std::ranges::all_of(holdings, [&](const Holding& holding) {
                return std::ranges::binary_search(pids, holding.pid);
            }))
            passedOn.push_back(inode);
    }
    // What each held before, and who it was: the same process only keeps
    // what a read that it ran through missed.
    std::vector<std::vector<std::uint32_t>> heldBefore(stale.size()), heldAsked(stale.size());
    std::vector<std::uint64_t> identityBefore(stale.size());
    std::vector<std::vector<std::uint32_t>> sought(stale.size());
    bool rings = false;
    for (std::size_t i = 0; i < stale.size(); ++i) {
        if (const Process* known = Find(stale[i].first)) {
            rings |= !known->rings.empty();
            heldBefore[i] = known->held();
            identityBefore[i] = known->identity;
            for (const std::uint32_t inode : heldBefore[i])
                if (Contains(asked, inode))
                    heldAsked[i].push_back(inode);
        }
        sought[i].insert(sought[i].end(), heldAsked[i].begin(), heldAsked[i].end());
        const auto [first, last] = std::ranges::equal_range(lettingGo_, stale[i].first, {}, &LetGo::pid);
        for (auto letGo = first; letGo != last; ++letGo)
            if (Contains(asked, letGo->inode))
                sought[i].push_back(letGo->inode);
        std::ranges::sort(sought[i]);
        sought[i].erase(std::ranges::unique(sought[i]).begin(), sought[i].end());
    }
    std::erase_if(processes_, [&](const Process& process) { return std::ranges::binary_search(pids, process.pid); });
    std::vector<std::optional<Process>> fresh(stale.size());
    ForEachInParallel(fresh.size(), ReadsPerWorker, buffers_, [&](std::size_t i, std::vector<std::byte>& buffer) {
        fresh[i] = Read(stale[i].first, stale[i].second, {passedOn, sought[i]}, buffer);
    });
    for (std::optional<Process>& process : fresh)
        if (process) {
            rings |= !process->rings.empty();
            for (const DWORD tid : process->tables)
                shared_.Add(process->pid, tid);
            processes_.push_back(std::move(*process));
        }
    std::ranges::sort(processes_, {}, &Process::pid);
    if (rings)
        RereadRingFiles(pids);
    // Once every process of the batch is in place, with the tables it shares.
    for (std::size_t i = 0; i < stale.size(); ++i)
        if (Process* process = fresh[i] ? Find(stale[i].first) : nullptr;
            process != nullptr && process->identity != 0 && process->identity == identityBefore[i])
            KeepUnsettled(*process, heldBefore[i], asked);
    RebuildHoldings();
    const auto now = Clock::now();
    for (std::size_t i = 0; i < stale.size(); ++i)
        if (const Process* process = fresh[i] ? Find(stale[i].first) : nullptr)
            for (const std::uint32_t inode : heldAsked[i])
                if (!process->holds(inode))
                    lettingGo_.push_back({inode, stale[i].first, now});
    // What was read again as held is no longer let go of; the newest mark of
    // each stays.
    std::erase_if(lettingGo_, [&](const LetGo& letGo) {
        const Process* process = Find(letGo.pid);
        return process != nullptr && process->holds(letGo.inode);
    });
    std::ranges::sort(lettingGo_, [](const LetGo& a, const LetGo& b) {
        return std::tie(a.pid, a.inode, b.since) < std::tie(b.pid, b.inode, a.since);
    });
    lettingGo_.erase(std::ranges::unique(lettingGo_, [](const LetGo& a, const LetGo& b) {
                         return a.pid == b.pid && a.inode == b.inode;
                     }).begin(),
                     lettingGo_.end());
}

std::optional<SocketOwners::Process> SocketOwners::Read(DWORD pid, std::uint64_t entry,
                                                        const Sought& sought,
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
    process.readAt = Clock::now();
    if (tasks.front().status.kernel) {
        process.kernel = true;
        return process;
    }
    // The leader first while it lives: thread ids wrap, so a thread younger
    // than the leader may have a lower id, and may be ending.
    std::vector<DWORD> liveTasks;
    for (const TaskSeen& task : tasks) {
        if (task.schedule)
            process.tasks.push_back({task.tid, *task.schedule});
        process.running |= task.status.state == 'R' || !task.schedule;
        if (Live(task.status))
            liveTasks.insert(task.tid == pid ? liveTasks.begin() : liveTasks.end(), task.tid);
    }
    ReadTables(process, liveTasks, sought, buffer);
    process.ringFiles = RingFilesOf(proc_.get(), pid, process.rings);
    process.mapped = MappedSocketsOf(proc_.get(), pid);
    if (PidfdHasEnded(pidfd.get()))
        return std::nullopt;
    process.identity = IdentityOf(pidfd.get(), proc_.get(), ProcPath(pid, std::nullopt, "stat").text);
    return process;
}

void SocketOwners::ReadTables(Process& process, std::span<const DWORD> liveTasks,
                              const Sought& sought, std::vector<std::byte>& buffer) const
{
    // The table of the first live thread that can be read (the leader while
    // it lives), and that of every live thread with another one. Where kcmp
    // may not compare them (a process this one may read but not inspect
    // further), the threads are taken to share the first one's table, as
    // threads almost always do.
    std::vector<std::pair<DWORD, TablePass>> passes;
    const auto note = [&](DWORD tid, std::uint32_t fd, const DescriptorTarget& target, TablePass* pass) {
        if (target.socket)
            process.sockets.push_back({*target.socket, tid, fd});
        if (target.ring)
            process.rings.push_back({tid, fd});
        if (pass != nullptr && target.vanished)
            pass->vanished.push_back(fd);
    };
    const auto readTable = [&](DWORD tid) {
        const UniqueFd descriptors(::openat(proc_.get(), ProcPath(process.pid, tid, "fd").text,
                                            O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        // A thread gone since it was listed stands for no table: kcmp cannot
        // compare the others with it.
        if (!descriptors)
            return;  // gone, or not ours to read
        process.tables.push_back(tid);
        ++tablesRead_;
        TablePass& pass = passes.emplace_back(tid, TablePass()).second;
        ForEachNumberedEntry(descriptors.get(), buffer, [&](std::uint32_t fd, std::uint64_t) {
            pass.listed.push_back(fd);
            return true;
        });
        for (const auto& [fd, target] : NotableTargets(descriptors.get(), pass.listed))
            note(tid, fd, target, &pass);
        process.descriptors += pass.listed.size();
    };
    for (const DWORD tid : liveTasks)
        if (process.tables.empty() || ShareTable(process.tables.front(), tid) == false)
            readTable(tid);
    const auto missing = [&] {
        return std::ranges::any_of(std::array{sought.byEveryRead, sought.own}, [&](std::span<const std::uint32_t> inodes) {
            return std::ranges::any_of(inodes, [&](std::uint32_t inode) {
                return std::ranges::none_of(process.sockets, [&](const Seat& seat) { return seat.inode == inode; });
            });
        });
    };
    // A socket it held may have moved while it ran; not if it has not run.
    for (int round = 0; round < MovedSocketRounds && missing() && RanSince(process); ++round)
        for (const auto& [tid, pass] : passes) {
            const UniqueFd descriptors(::openat(proc_.get(), ProcPath(process.pid, tid, "fd").text,
                                                O_RDONLY | O_DIRECTORY | O_CLOEXEC));
            if (descriptors)
                for (const std::uint32_t fd : MovedSocketPlacesOf(pass))
                    note(tid, fd, TargetAt(descriptors.get(), fd), nullptr);
        }
    std::ranges::sort(process.sockets, {}, &Seat::inode);
    process.sockets.erase(std::ranges::unique(process.sockets, {}, &Seat::inode).begin(), process.sockets.end());
    std::ranges::sort(process.rings, {}, [](const RingDescriptor& ring) { return std::pair(ring.tid, ring.fd); });
    process.rings.erase(std::ranges::unique(process.rings, {}, [](const RingDescriptor& ring) {
                            return std::pair(ring.tid, ring.fd);
                        }).begin(),
                        process.rings.end());
}

bool SocketOwners::RanSince(const Process& process) const
{
    if (process.running)
        return true;
    return std::ranges::any_of(process.tasks, [&](const Task& task) {
        const auto now = ReadSchedule(proc_.get(), task.tid == process.pid ? ProcPath(process.pid, std::nullopt, "schedstat")
                                                                           : ProcPath(process.pid, task.tid, "schedstat"));
        return now != task.schedule;
    });
}

void SocketOwners::KeepUnsettled(Process& process, std::span<const std::uint32_t> before,
                                 std::span<const std::uint32_t> asked)
{
    std::vector<std::uint32_t> missed;
    for (const std::uint32_t inode : before)
        if (!process.sees(inode) && Listed(inode, asked))
            missed.push_back(inode);
    // Checked last: the later, the surer that it did not run through the read.
    const DWORD pid = process.pid;
    if (missed.empty() || (!RanSince(process) && shared_.SharersOf(std::span(&pid, 1)).empty()))
        return;
    process.unsettled = std::move(missed);
}

bool SocketOwners::Listed(std::uint32_t inode, std::span<const std::uint32_t> asked) const
{
    return Contains(asked, inode)
        || std::ranges::any_of(listings_, [&](const auto& listing) { return Contains(listing.second, inode); });
}

void SocketOwners::RereadRingFiles(std::span<const DWORD> except)
{
    std::vector<std::size_t> holders;
    for (std::size_t i = 0; i < processes_.size(); ++i)
        if (!processes_[i].rings.empty() && !std::ranges::binary_search(except, processes_[i].pid))
            holders.push_back(i);
    ForEachInParallel(holders.size(), ChecksPerWorker, buffers_, [&](std::size_t i, std::vector<std::byte>&) {
        Process& process = processes_[holders[i]];
        process.ringFiles = RingFilesOf(proc_.get(), process.pid, process.rings);
    });
}

void SocketOwners::RebuildHoldings()
{
    holdings_.clear();
    for (const Process& process : processes_) {
        for (const Seat& seat : process.sockets)
            holdings_.push_back({seat.inode, process.pid, process.identity});
        for (const auto* held : {&process.ringFiles, &process.mapped})
            for (const std::uint32_t inode : *held)
                holdings_.push_back({inode, process.pid, process.identity});
    }
    std::ranges::sort(holdings_);
    holdings_.erase(std::ranges::unique(holdings_).begin(), holdings_.end());
    std::vector<Holding> unsettled;
    for (Process& process : processes_) {
        std::erase_if(process.unsettled, [&](std::uint32_t inode) { return !HoldingsOf(inode).empty(); });
        for (const std::uint32_t inode : process.unsettled)
            unsettled.push_back({inode, process.pid, process.identity, true});
    }
    if (unsettled.empty())
        return;
    std::ranges::sort(unsettled);
    const auto middle = holdings_.insert(holdings_.end(), unsettled.begin(), unsettled.end());
    std::inplace_merge(holdings_.begin(), middle, holdings_.end());
}

bool SocketOwners::Assign(std::span<const std::uint32_t> inodes, Clock::time_point now, OwnerLists& owners)
{
    bool complete = true;
    for (const std::uint32_t inode : inodes) {
        const auto holdings = inode == 0 ? std::span<const Holding>() : HoldingsOf(inode);
        for (const Holding& holding : holdings)
            owners.owners_.push_back({holding.pid, holding.identity});
        owners.ends_.push_back(static_cast<std::uint32_t>(owners.owners_.size()));
        if (inode == 0 || std::ranges::any_of(holdings, [](const Holding& holding) { return !holding.unsettled; }))
            continue;
        // Held only where a read missed it: another process may have it now.
        if (!holdings.empty())
            complete = false;
        else if (UnownedMark* mark = UnownedMarkOf(inode))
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
