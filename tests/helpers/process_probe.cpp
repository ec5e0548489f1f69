// Runs process operations of the real system layer where a test cannot run
// them itself, and reports the outcomes as key=value lines:
//   ids            the ids that must never reach a process (inside a pid
//                  namespace of its own only)
//   reuse HOLDER   a handle whose process id has been given to a new process
//                  (inside a pid namespace of its own only)
//   bound HOLDER   an id that a socket table named, given to a new process
//                  after its own ended (inside a pid namespace of its own only)
//   foreign PID N  opening, querying and N terminations of a process the
//                  caller may not signal (run under another account)
//   init           the close of this process as pid 1 of its pid namespace,
//                  whose SIGKILL from inside the kernel drops (there only)

#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QString>

#include <climits>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>

#include "RealSystem.h"
#include "platform/WinApi.h"
#include "platform/linux/Pidfd.h"
#include "platform/linux/UniqueFd.h"
#include "sys/TcpMenSet.h"
#include "sys/WindowsIslem.h"
#include "toolkit/SysUtils.h"

using namespace platform;
using platform::linuxos::UniqueFd;

namespace {

void Report(const std::string& key, const std::string& value)
{
    std::cout << key << '=' << value << '\n';
}

// "ok" for an opened process (closed again at once), else the error code.
std::string OpenOutcome(DWORD access, DWORD processId)
{
    const HANDLE process = OpenProcess(access, FALSE, processId);
    if (process == nullptr)
        return std::to_string(GetLastError());
    CloseHandle(process);
    return "ok";
}

std::string KillOutcome(std::int32_t processId)
{
    try {
        return KillProcessByPid(processId) ? "true" : "false";
    } catch (const toolkit::EOSError& error) {
        return "EOSError:" + std::to_string(error.ErrorCode);
    }
}

std::string QueryOutcome(HANDLE process)
{
    WCHAR path[4096];
    DWORD size = std::size(path);
    if (QueryFullProcessImageNameW(process, 0, path, &size) == FALSE)
        return "FALSE:" + std::to_string(GetLastError());
    return "TRUE:" + QString::fromUtf16(path, size).toStdString();
}

std::string TerminateOutcome(HANDLE process)
{
    return TerminateProcess(process, 0) != FALSE ? "TRUE" : "FALSE:" + std::to_string(GetLastError());
}

// A child that waits until the read end of gate sees its write end closed.
pid_t StartWaitingChild(const int gate[2])
{
    const pid_t child = fork();
    if (child == 0) {
        close(gate[1]);
        alarm(60);
        char byte;
        while (read(gate[0], &byte, 1) > 0) {
        }
        _exit(0);
    }
    close(gate[0]);
    return child;
}

// A port holder child: it holds a loopback TCP port until its input closes.
struct HolderChild {
    pid_t pid = -1;
    std::uint16_t port = 0;  // 0 when it did not come up
    int input = -1;

    void End() const
    {
        close(input);
        waitpid(pid, nullptr, 0);
    }
};

HolderChild StartHolder(const char* holder)
{
    int input[2], output[2];
    if (pipe(input) != 0 || pipe(output) != 0)
        return {};
    const pid_t child = fork();
    if (child == 0) {
        dup2(input[0], STDIN_FILENO);
        dup2(output[1], STDOUT_FILENO);
        close(input[1]);
        close(output[0]);
        execl(holder, holder, nullptr);
        _exit(127);
    }
    close(input[0]);
    close(output[1]);
    std::string line;
    char byte = 0;
    pollfd readable{output[0], POLLIN, 0};
    while (poll(&readable, 1, 5000) == 1 && read(output[0], &byte, 1) == 1 && byte != '\n')
        line += byte;
    close(output[0]);
    return {child, static_cast<std::uint16_t>(std::atoi(line.c_str())), input[1]};
}

// The next process of this namespace gets this id, if it is free.
void GiveNextIdTo(pid_t id) { std::ofstream("/proc/sys/kernel/ns_last_pid") << id - 1 << std::flush; }

// Whether a child of ours is still running after a short wait for its end.
bool StillRunning(pid_t child)
{
    const UniqueFd pidfd(pidfd_open(child, 0));
    pollfd ended{pidfd.get(), POLLIN, 0};
    return pidfd && poll(&ended, 1, 300) == 0;
}

int Ids()
{
    int gate[2];
    if (pipe(gate) != 0)
        return 1;
    // A process in a group of its own: any call acting on a group or on every
    // process would end it.
    const pid_t sentinel = StartWaitingChild(gate);
    setpgid(sentinel, sentinel);
    const pid_t reaped = fork();
    if (reaped == 0)
        _exit(0);
    waitpid(reaped, nullptr, 0);
    std::int32_t pidMax = 0;
    std::ifstream("/proc/sys/kernel/pid_max") >> pidMax;

    const std::pair<const char*, std::int32_t> cases[] = {
        {"zero", 0},          {"minus_one", -1},   {"int_min", INT_MIN}, {"minus_sentinel", -sentinel},
        {"reaped", reaped},   {"pid_max", pidMax}, {"int_max", INT_MAX},
    };
    for (const auto& [name, id] : cases) {
        const auto processId = static_cast<DWORD>(id);
        Report(std::string(name) + ".open_terminate", OpenOutcome(PROCESS_TERMINATE, processId));
        Report(std::string(name) + ".open_query", OpenOutcome(PROCESS_QUERY_LIMITED_INFORMATION, processId));
        Report(std::string(name) + ".kill", KillOutcome(id));
    }
    Report("sentinel_running", StillRunning(sentinel) ? "yes" : "no");
    Report("handles", std::to_string(realsys::OpenHandleCount()));
    close(gate[1]);
    waitpid(sentinel, nullptr, 0);
    return 0;
}

int Reuse(const char* holder)
{
    int gate[2];
    if (pipe(gate) != 0)
        return 1;
    const pid_t first = StartWaitingChild(gate);
    const HANDLE old = OpenProcess(PROCESS_TERMINATE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE,
                                   static_cast<DWORD>(first));
    Report("old_open", old != nullptr ? "ok" : std::to_string(GetLastError()));
    Report("old_query_before", QueryOutcome(old));
    close(gate[1]);
    waitpid(first, nullptr, 0);

    GiveNextIdTo(first);
    const HolderChild second = StartHolder(holder);
    Report("second_ready", second.port != 0 ? "yes" : "no");
    Report("reused", second.pid == first ? "yes" : "no");
    Report("old_terminate", TerminateOutcome(old));
    Report("old_query_after", QueryOutcome(old));
    Report("second_running", StillRunning(second.pid) ? "yes" : "no");
    const HANDLE fresh = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(second.pid));
    Report("fresh_query", QueryOutcome(fresh));
    Report("old_close", CloseHandle(old) != FALSE ? "TRUE" : "FALSE");
    CloseHandle(fresh);
    Report("handles", std::to_string(realsys::OpenHandleCount()));
    second.End();
    return 0;
}

// Whether the TCP table lists the process on the port, binding its id.
bool Listed(const HolderChild& child)
{
    TCP_PROGRAM_LISTE_TYPE list;
    GetTcpPortOwners(child.port, list);
    return list.Count == 1 && list.Items[0].ProcessId == static_cast<std::uint32_t>(child.pid);
}

int Bound(const char* holder)
{
    InitializeTcpMenSet();
    const HolderChild first = StartHolder(holder);
    Report("first_listed", Listed(first) ? "yes" : "no");
    first.End();
    GiveNextIdTo(first.pid);
    const HolderChild second = StartHolder(holder);
    Report("reused", second.port != 0 && second.pid == first.pid ? "yes" : "no");
    const DWORD id = static_cast<DWORD>(first.pid);
    Report("open_terminate", OpenOutcome(PROCESS_TERMINATE, id));
    Report("open_query", OpenOutcome(PROCESS_QUERY_LIMITED_INFORMATION, id));
    Report("kill", KillOutcome(first.pid));
    std::u16string path;
    try {
        GetProcessImagePath(id, path);
        Report("path", "TRUE");
    } catch (const toolkit::EOSError& error) {
        Report("path", "EOSError:" + std::to_string(error.ErrorCode));
    }
    Report("second_running", StillRunning(second.pid) ? "yes" : "no");
    // Once a table names the new process, the id stands for it.
    Report("second_listed", Listed(second) ? "yes" : "no");
    Report("second_open_terminate", OpenOutcome(PROCESS_TERMINATE, id));
    Report("handles", std::to_string(realsys::OpenHandleCount()));
    second.End();
    FinalizeTcpMenSet();
    return 0;
}

int Foreign(DWORD processId, int attempts)
{
    Report("uid", std::to_string(getuid()));
    // The backend comes into being on first use, with descriptors of its own.
    Report("handles_before", std::to_string(realsys::OpenHandleCount()));
    const std::size_t descriptorsBefore = realsys::OpenDescriptorCount();
    Report("open_terminate", OpenOutcome(PROCESS_TERMINATE, processId));
    int refused = 0;
    for (int i = 0; i < attempts; ++i)
        refused += KillOutcome(static_cast<std::int32_t>(processId)) == "false";
    Report("kills_refused", std::to_string(refused));
    const HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, processId);
    Report("open_query", process != nullptr ? "ok" : std::to_string(GetLastError()));
    Report("query", QueryOutcome(process));
    CloseHandle(process);
    Report("handles", std::to_string(realsys::OpenHandleCount()));
    Report("descriptors_added", std::to_string(realsys::OpenDescriptorCount() - descriptorsBefore));
    return 0;
}

int Init()
{
    Report("pid", std::to_string(getpid()));
    Report("kill", KillOutcome(1));
    Report("handles", std::to_string(realsys::OpenHandleCount()));
    return 0;
}

// The calls on made-up and reused ids run only where no process of the
// machine can be hit: as the first process of a pid namespace of their own.
bool InOwnPidNamespace() { return getpid() == 1; }

}  // namespace

int main(int argc, char** argv)
{
    const std::string command = argc > 1 ? argv[1] : "";
    if ((command == "ids" || command == "reuse" || command == "bound" || command == "init") && !InOwnPidNamespace()) {
        std::cerr << "process_probe: " << command << " runs only inside a pid namespace of its own\n";
        return 3;
    }
    if (command == "ids" && argc == 2)
        return Ids();
    if (command == "reuse" && argc == 3)
        return Reuse(argv[2]);
    if (command == "bound" && argc == 3)
        return Bound(argv[2]);
    if (command == "init" && argc == 2)
        return Init();
    if (command == "foreign" && argc == 4)
        return Foreign(static_cast<DWORD>(std::strtoul(argv[2], nullptr, 10)), std::atoi(argv[3]));
    std::cerr << "usage: process_probe ids | reuse HOLDER | bound HOLDER | init | foreign PID ATTEMPTS\n";
    return 2;
}
