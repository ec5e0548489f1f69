#include "SocketOwners.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstddef>
#include <cstring>
#include <optional>
#include <string_view>
#include <tuple>

namespace platform::linuxos {

namespace {

constexpr auto MapLifetime = std::chrono::seconds(1);
constexpr std::size_t ListingBufferSize = 64 * 1024;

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
// decimal number, the way /proc names processes, threads and descriptors.
// Stops quietly when the directory goes away under it.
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
            if (const auto number = DecimalValue({name, ::strnlen(name, length - nameAt)}))
                visit(*number, inode);
            rest = rest.subspan(length);
        }
    }
}

// The descriptor table of a process: its fd directory, or nothing when the
// process is gone or may not be read.
UniqueFd DescriptorDirectory(int proc, DWORD pid)
{
    char path[24];
    const auto end = std::to_chars(path, path + 10, pid).ptr;
    std::memcpy(end, "/fd", 4);
    return UniqueFd(::openat(proc, path, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
}

// The inode of the socket a descriptor refers to; nothing when the descriptor
// is gone or refers to something else.
std::optional<std::uint32_t> SocketInodeAt(int descriptors, std::uint32_t fd)
{
    char name[12];
    *std::to_chars(name, name + sizeof name - 1, fd).ptr = '\0';
    char target[32];  // "socket:[4294967295]" fits; any longer target is no socket
    const ssize_t length = ::readlinkat(descriptors, name, target, sizeof target);
    if (length <= 0 || static_cast<std::size_t>(length) == sizeof target)
        return std::nullopt;
    constexpr std::string_view prefix = "socket:[";
    const std::string_view text(target, static_cast<std::size_t>(length));
    if (!text.starts_with(prefix) || !text.ends_with(']'))
        return std::nullopt;
    const auto inode = DecimalValue(text.substr(prefix.size(), text.size() - prefix.size() - 1));
    return inode == 0u ? std::nullopt : inode;
}

// Mixes bytes into a running FNV-1a hash.
std::uint64_t Mixed(std::uint64_t hash, std::span<const char> bytes)
{
    for (const char byte : bytes)
        hash = (hash ^ static_cast<unsigned char>(byte)) * 0x100000001b3u;
    return hash;
}

// A value that changes whenever a thread of the process has run: a hash of
// every thread's id and scheduler statistics. Nothing when the process is
// gone. A thread whose statistics cannot be read makes the value new on every
// call, so such a process always counts as changed.
std::optional<std::uint64_t> ActivityOf(int proc, DWORD pid, std::vector<std::byte>& buffer)
{
    char path[24];
    std::memcpy(std::to_chars(path, path + 10, pid).ptr, "/task", 6);
    const UniqueFd tasks(::openat(proc, path, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!tasks)
        return std::nullopt;
    std::uint64_t hash = 0xcbf29ce484222325u;
    ForEachNumberedEntry(tasks.get(), buffer, [&](std::uint32_t tid, std::uint64_t) {
        char name[24];
        std::memcpy(std::to_chars(name, name + 10, tid).ptr, "/schedstat", 11);
        const UniqueFd statistics(::openat(tasks.get(), name, O_RDONLY | O_CLOEXEC));
        char text[96];
        const ssize_t length = statistics ? ::read(statistics.get(), text, sizeof text) : -1;
        hash = Mixed(hash, std::span<const char>(reinterpret_cast<const char*>(&tid), sizeof tid));
        if (length > 0)
            hash = Mixed(hash, std::span<const char>(text, static_cast<std::size_t>(length)));
        else {
            const auto now = std::chrono::steady_clock::now().time_since_epoch().count();
            hash = Mixed(hash, std::span<const char>(reinterpret_cast<const char*>(&now), sizeof now));
        }
    });
    return hash;
}

}  // namespace

std::span<const DWORD> OwnerLists::of(std::size_t socket) const
{
    const std::uint32_t first = socket == 0 ? 0 : ends_[socket - 1];
    return std::span<const DWORD>(pids_).subspan(first, ends_[socket] - first);
}

SocketOwners::SocketOwners(const std::string& procRoot)
    : proc_(::open(procRoot.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)), listing_(ListingBufferSize)
{
}

OwnerLists SocketOwners::Resolve(std::span<const std::uint32_t> inodes)
{
    const std::lock_guard lock(mutex_);
    const auto now = Clock::now();
    OwnerLists owners;
    if (walked_ && now - walkedAt_ < MapLifetime && ResolveFromMap(inodes, now, owners))
        return owners;
    walkedAt_ = now;
    walked_ = true;
    Walk();
    MarkUnowned(inodes, now);
    // Holders kept from before the walk are checked like any others; what the
    // walk has just read passes the same check.
    owners = OwnerLists();
    ResolveFromMap(inodes, now, owners);
    return owners;
}

bool SocketOwners::ResolveFromMap(std::span<const std::uint32_t> inodes, Clock::time_point now,
                                  OwnerLists& owners)
{
    struct Check {
        DWORD pid;
        std::uint32_t socket;
        std::uint32_t fd;
        std::uint32_t inode;
    };
    std::vector<Check> checks;
    std::vector<bool> known(inodes.size());
    bool complete = true;
    for (std::uint32_t socket = 0; socket < inodes.size(); ++socket) {
        const std::uint32_t inode = inodes[socket];
        if (inode == 0)
            continue;
        const auto holdings = HoldingsOf(inode);
        if (holdings.empty()) {
            if (UnownedMark* mark = UnownedMarkOf(inode))
                mark->lastAsked = now;
            else
                complete = false;  // new since the walk
            continue;
        }
        known[socket] = true;
        for (const Holding& holding : holdings)
            checks.push_back({holding.pid, socket, holding.fd, inode});
    }
    // One look at each holder's descriptor table for all its sockets.
    std::ranges::sort(checks, {}, [](const Check& c) { return std::tie(c.pid, c.socket, c.fd); });
    std::vector<std::pair<std::uint32_t, DWORD>> held;  // (socket, pid)
    for (auto group = checks.begin(); group != checks.end();) {
        const DWORD pid = group->pid;
        const auto groupEnd = std::find_if(group, checks.end(), [&](const Check& c) { return c.pid != pid; });
        const UniqueFd descriptors = DescriptorDirectory(proc_.get(), pid);
        for (; descriptors && group != groupEnd; ++group) {
            const bool verified = !held.empty() && held.back() == std::pair(group->socket, pid);
            if (!verified && SocketInodeAt(descriptors.get(), group->fd) == group->inode)
                held.emplace_back(group->socket, pid);
        }
        group = groupEnd;
    }
    std::ranges::sort(held);
    auto next = held.begin();
    for (std::uint32_t socket = 0; socket < inodes.size(); ++socket) {
        const auto first = owners.pids_.size();
        for (; next != held.end() && next->first == socket; ++next)
            owners.pids_.push_back(next->second);
        // A live socket that none of its known holders holds any more has
        // holders the map does not know.
        complete &= !known[socket] || owners.pids_.size() != first;
        owners.ends_.push_back(static_cast<std::uint32_t>(owners.pids_.size()));
    }
    return complete;
}

void SocketOwners::Walk()
{
    ++walks_;
    if (!proc_ || ::lseek(proc_.get(), 0, SEEK_SET) != 0) {
        holdings_.clear();
        processes_.clear();
        return;
    }
    std::vector<std::pair<DWORD, std::uint64_t>> listed;  // (pid, entry)
    ForEachNumberedEntry(proc_.get(), listing_,
                         [&](std::uint32_t pid, std::uint64_t entry) { listed.emplace_back(pid, entry); });
    // A thread's statistics move when it stops running or at the next timer
    // tick, not while it runs: the walking process itself, always running
    // now, is read every time.
    const auto self = static_cast<DWORD>(::getpid());
    std::vector<Process> processes;
    std::vector<DWORD> unchanged;
    std::vector<Holding> reread;
    for (const auto& [pid, entry] : listed) {
        // Read before the descriptors, so that a change after it shows next time.
        const auto activity = ActivityOf(proc_.get(), pid, listing_);
        if (!activity)
            continue;  // gone
        const auto before = std::ranges::lower_bound(processes_, pid, {}, &Process::pid);
        if (pid != self && before != processes_.end() && before->pid == pid && before->entry == entry
            && before->activity == *activity)
            unchanged.push_back(pid);
        else
            ReadDescriptors(pid, reread);
        processes.push_back({pid, entry, *activity});
    }
    std::ranges::sort(processes, {}, &Process::pid);
    std::ranges::sort(unchanged);
    std::erase_if(holdings_, [&](const Holding& h) { return !std::ranges::binary_search(unchanged, h.pid); });
    holdings_.insert(holdings_.end(), reread.begin(), reread.end());
    std::ranges::sort(holdings_);
    processes_ = std::move(processes);
}

void SocketOwners::ReadDescriptors(DWORD pid, std::vector<Holding>& holdings)
{
    const UniqueFd descriptors = DescriptorDirectory(proc_.get(), pid);
    if (!descriptors)
        return;  // gone, or not ours to read
    ++tablesRead_;
    ForEachNumberedEntry(descriptors.get(), listing_, [&](std::uint32_t fd, std::uint64_t) {
        if (const auto inode = SocketInodeAt(descriptors.get(), fd))
            holdings.push_back({*inode, pid, fd});
    });
}

void SocketOwners::MarkUnowned(std::span<const std::uint32_t> inodes, Clock::time_point now)
{
    std::erase_if(unowned_, [&](const UnownedMark& mark) {
        return now - mark.lastAsked >= MapLifetime || !HoldingsOf(mark.inode).empty();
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

std::span<const SocketOwners::Holding> SocketOwners::HoldingsOf(std::uint32_t inode) const
{
    const auto range = std::ranges::equal_range(holdings_, inode, {}, &Holding::inode);
    return {range.begin(), range.end()};
}

SocketOwners::UnownedMark* SocketOwners::UnownedMarkOf(std::uint32_t inode)
{
    const auto found = std::ranges::lower_bound(unowned_, inode, {}, &UnownedMark::inode);
    return found != unowned_.end() && found->inode == inode ? &*found : nullptr;
}

}  // namespace platform::linuxos
