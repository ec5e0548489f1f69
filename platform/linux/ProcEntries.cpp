#include "ProcEntries.h"

#include <fcntl.h>
#include <linux/kcmp.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>

#include "ProcFile.h"
#include "UniqueFd.h"

namespace platform::linuxos {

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


// The threads of a process; false when the process is gone. Each thread's
// statistics are read before its state, so that a thread that was running
// when they were read is either running still or has been switched out since.
namespace {

// The state field of a stat file: the first after the command's closing
// parenthesis (the command itself may hold one).
std::optional<char> ReadState(int proc, const ProcPath& path)
{
    char text[1024];
    const std::string_view stat = ReadProcFile(proc, path.text, text);
    const auto close = stat.rfind(')');
    if (close == std::string_view::npos || close + 2 >= stat.size())
        return std::nullopt;
    return stat[close + 2];
}

}  // namespace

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
    // A thread's stat file tells its state for less than its status file.
    ForEachNumberedEntry(directory.get(), buffer, [&](std::uint32_t tid, std::uint64_t) {
        TaskSeen task{tid, ReadSchedule(proc, ProcPath(pid, tid, "schedstat")), {}};
        if (const auto state = ReadState(proc, ProcPath(pid, tid, "stat"))) {
            task.status.state = *state;
            tasks.push_back(task);
        }
        return true;
    });
    std::ranges::sort(tasks, {}, &TaskSeen::tid);
    return !tasks.empty();
}


DescriptorTarget TargetAt(int descriptors, std::uint32_t fd)
{
    char name[12];
    *std::to_chars(name, name + sizeof name - 1, fd).ptr = '\0';
    char target[32];  // "socket:[4294967295]" fits; any longer target is neither
    const ssize_t length = ::readlinkat(descriptors, name, target, sizeof target);
    if (length < 0 && errno == ENOENT)
        return {std::nullopt, false, true};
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

}  // namespace platform::linuxos
