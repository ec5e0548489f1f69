// Times the largest profile's scan, its eleven owner lookups (1 TCP + 10 UDP),
// against ss -tunap, pair by pair in the same load, at three sizes of that
// load: the scan in a new process (this program run again with --scan, from
// its start to its end), the command line's listing of the same profile
// (qxport-cli list Corvalis, also a new process), and a refresh a second after the previous scan in
// this one. The load is made here: child processes of this program that hold
// loopback TCP connections and many other descriptors, and one that holds the
// profile's ports where they are free; last, the middle load again with a
// busy profile holder (19,000 more descriptors, running every 5 ms). Beside
// each refresh, the kernel's dumps alone that its lookups make (one TCP, ten
// UDP): the floor that no lookup can go below.
//
// With --helper ACCOUNT-ID (as root, on a system bus that starts the
// privileged helper, with a polkit that lets the account list): instead, the
// refresh of that unprivileged account, for which the helper answers about
// root's sockets, against the same refresh as root, in the same loads.

#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/time.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/WinApi.h"
#include "platform/linux/SocketTables.h"
#include "platform/linux/UniqueFd.h"
#include "sys/TcpMenSet.h"

using platform::DWORD;
using platform::linuxos::UniqueFd;
using Clock = std::chrono::steady_clock;

extern char** environ;

namespace {

constexpr std::uint16_t ProfileTcpPort = 1024;
const std::vector<std::uint16_t> ProfileUdpPorts{1025, 16060, 16061, 16062, 1033, 16082, 1035, 1027, 17030, 17031};

// The target machine: about 300 processes with 42,000 descriptors, 4,000 of
// them TCP sockets; the load keeps those proportions at every size.
constexpr double DescriptorsPerProcess = 42000.0 / 300.0;
constexpr double TcpShare = 4000.0 / 42000.0;
// The busy load: the middle load, and the profile's holder keeps this many
// more descriptors and runs every 5 ms.
constexpr int BusyHolderDescriptors = 19000;

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n == 0 ? 0 : n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

long StatusValueKb(const char* field)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::size_t length = std::strlen(field);
    while (std::getline(status, line))
        if (line.compare(0, length, field) == 0)
            return std::stol(line.substr(length + 1));
    return -1;
}

std::string FirstLine(const char* path)
{
    std::ifstream file(path);
    std::string line;
    std::getline(file, line);
    return line;
}

int ProcessCount()
{
    int count = 0;
    if (auto* dir = ::opendir("/proc")) {
        while (const dirent* entry = ::readdir(dir))
            count += std::all_of(entry->d_name, entry->d_name + std::strlen(entry->d_name),
                                 [](char c) { return c >= '0' && c <= '9'; });
        ::closedir(dir);
    }
    return count;
}

void PrintMachine(const char* when)
{
    std::printf("machine (%s): %ld cores, load average %s, %d processes, open files (file-nr) %s\n", when,
                ::sysconf(_SC_NPROCESSORS_ONLN), FirstLine("/proc/loadavg").c_str(), ProcessCount(),
                FirstLine("/proc/sys/fs/file-nr").c_str());
}

// A child that runs setup, reports, and stays until its control pipe closes.
class Holder {
public:
    explicit Holder(const std::function<bool()>& setup)
    {
        int control[2], ready[2];
        if (::pipe(control) != 0 || ::pipe(ready) != 0)
            return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(control[1]);
            ::close(ready[0]);
            KeepOnly(control[0], ready[1]);
            const char answer = setup() ? 'y' : 'n';
            (void)!::write(ready[1], &answer, 1);
            char byte;
            while (::read(control[0], &byte, 1) > 0) {
            }
            ::_exit(0);
        }
        ::close(control[0]);
        ::close(ready[1]);
        control_ = UniqueFd(control[1]);
        char answer = 'n';
        ok_ = pid_ > 0 && ::read(ready[0], &answer, 1) == 1 && answer == 'y';
        ::close(ready[0]);
    }
    ~Holder()
    {
        if (pid_ <= 0)
            return;
        control_ = UniqueFd();
        const auto deadline = Clock::now() + std::chrono::seconds(10);
        while (::waitpid(pid_, nullptr, WNOHANG) == 0) {
            if (Clock::now() > deadline) {
                ::kill(pid_, SIGKILL);  // our own child
                ::waitpid(pid_, nullptr, 0);
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    Holder(const Holder&) = delete;
    Holder& operator=(const Holder&) = delete;

    pid_t pid() const { return pid_; }
    bool ok() const { return ok_; }

private:
    static void KeepOnly(int a, int b)
    {
        const int low = std::min(a, b), high = std::max(a, b);
        if (low > 3)
            ::close_range(3, static_cast<unsigned>(low) - 1, 0);
        if (high > low + 1)
            ::close_range(static_cast<unsigned>(low) + 1, static_cast<unsigned>(high) - 1, 0);
        ::close_range(static_cast<unsigned>(high) + 1, ~0u, 0);
    }

    pid_t pid_ = -1;
    bool ok_ = false;
    UniqueFd control_;
};

sockaddr_in Loopback(std::uint32_t address, std::uint16_t port)
{
    sockaddr_in where{};
    where.sin_family = AF_INET;
    where.sin_port = htons(port);
    where.sin_addr.s_addr = htonl(address);
    return where;
}

bool Bind(int socket, std::uint32_t address, std::uint16_t port)
{
    const sockaddr_in where = Loopback(address, port);
    return ::bind(socket, reinterpret_cast<const sockaddr*>(&where), sizeof where) == 0;
}

// In a load child: `connections` loopback connections with both ends here,
// their listener, and `others` descriptors that are no sockets.
bool HoldLoad(int connections, int others)
{
    const rlimit limit{static_cast<rlim_t>(2 * connections + others + 64), static_cast<rlim_t>(2 * connections + others + 64)};
    if (::setrlimit(RLIMIT_NOFILE, &limit) != 0)
        return false;
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    if (!Bind(listener, INADDR_LOOPBACK, 0) || ::listen(listener, 4096) != 0)
        return false;
    sockaddr_in where{};
    socklen_t size = sizeof where;
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&where), &size);
    // Both ends are reset when the child ends, so that the load leaves no
    // TIME_WAIT sockets behind in the next load's tables for a minute.
    const linger reset{1, 0};
    const auto resetAtClose = [&](int socket) {
        return socket >= 0 && ::setsockopt(socket, SOL_SOCKET, SO_LINGER, &reset, sizeof reset) == 0;
    };
    for (int i = 0; i < connections; ++i) {
        const int client = ::socket(AF_INET, SOCK_STREAM, 0);
        if (!resetAtClose(client) || ::connect(client, reinterpret_cast<const sockaddr*>(&where), sizeof where) != 0
            || !resetAtClose(::accept(listener, nullptr, nullptr)))
            return false;
    }
    const int null = ::open("/dev/null", O_RDONLY);
    for (int i = 1; i < others; ++i)
        if (::dup(null) < 0)
            return false;
    return true;
}

// In the profile holder: the profile's ports on 0.0.0.0, those that are free.
bool HoldProfile()
{
    const int tcp = ::socket(AF_INET, SOCK_STREAM, 0);
    const int on = 1;
    ::setsockopt(tcp, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (!Bind(tcp, INADDR_ANY, ProfileTcpPort) || ::listen(tcp, 16) != 0)
        ::close(tcp);
    for (const std::uint16_t port : ProfileUdpPorts) {
        const int udp = ::socket(AF_INET, SOCK_DGRAM, 0);
        if (!Bind(udp, INADDR_ANY, port))
            ::close(udp);
    }
    return true;
}

// In the busy profile holder: the profile's ports, as many more descriptors
// as a server with that many connections keeps, and a thread that wakes
// every 5 ms, as such a server's does.
bool HoldProfileBusy()
{
    constexpr rlim_t Descriptors = BusyHolderDescriptors + 64;
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_max < Descriptors)
        return false;
    limit.rlim_cur = Descriptors;
    if (::setrlimit(RLIMIT_NOFILE, &limit) != 0 || !HoldProfile())
        return false;
    const int null = ::open("/dev/null", O_RDONLY);
    for (int i = 1; i < BusyHolderDescriptors; ++i)
        if (::dup(null) < 0)
            return false;
    std::thread([] {
        for (;;)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }).detach();
    return true;
}

struct Load {
    std::vector<std::unique_ptr<Holder>> children;
    int descriptors = 0;
    int tcpSockets = 0;
};

void StartLoad(Load& load, int descriptors)
{
    const int processes = std::max(4, static_cast<int>(descriptors / DescriptorsPerProcess + 0.5));
    const int perProcess = descriptors / processes;
    const int connections = std::max(1, static_cast<int>(perProcess * TcpShare / 2));
    for (int i = 0; i < processes; ++i) {
        auto child = std::make_unique<Holder>([&] { return HoldLoad(connections, perProcess - 2 * connections - 1); });
        if (!child->ok()) {
            std::printf("  a load child could not set up; the load is smaller than asked\n");
            break;
        }
        load.children.push_back(std::move(child));
        load.descriptors += perProcess;
        load.tcpSockets += 2 * connections + 1;
    }
}

struct CommandRun {
    double seconds = 0;
    long peakKb = 0;  // the command's peak resident memory
};

// Runs a command with its output discarded (what it says on its error output
// shows); its wall time, or none when it could not be run or failed.
std::optional<CommandRun> TimeCommand(const std::vector<const char*>& command)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    std::vector<char*> argv;
    for (const char* word : command)
        argv.push_back(const_cast<char*>(word));
    argv.push_back(nullptr);
    const auto start = Clock::now();
    pid_t pid = -1;
    const int spawned = ::posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    rusage usage{};
    if (spawned != 0 || ::wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return std::nullopt;
    return CommandRun{Seconds(Clock::now() - start), usage.ru_maxrss};
}

struct SetTimes {
    double total = 0;
    double tcp = 0;
    double udpMean = 0;
    bool ownersFound = true;
};

// The eleven lookups of the largest profile, as the scan makes them.
SetTimes LookupSet(pid_t profileHolder, const std::vector<std::uint16_t>& heldUdp, bool heldTcp)
{
    static TCP_PROGRAM_LISTE_TYPE tcpList;
    static UDP_PROGRAM_LISTE_TYPE udpList;
    SetTimes times;
    const auto start = Clock::now();
    GetTcpPortOwners(ProfileTcpPort, tcpList);
    const auto tcpDone = Clock::now();
    times.ownersFound = !heldTcp || (tcpList.Count >= 1 && tcpList.Items[0].ProcessId == DWORD(profileHolder));
    if (!times.ownersFound)
        std::fprintf(stderr, "TCP %u: %d rows, first %u\n", ProfileTcpPort, tcpList.Count,
                     tcpList.Count > 0 ? tcpList.Items[0].ProcessId : 0);
    for (const std::uint16_t port : ProfileUdpPorts) {
        GetUdpPortOwners(port, udpList);
        const bool held = std::find(heldUdp.begin(), heldUdp.end(), port) != heldUdp.end();
        const bool found = !held || (udpList.Count == 1 && udpList.Items[0].ProcessId == DWORD(profileHolder));
        if (!found)
            std::fprintf(stderr, "UDP %u: %d rows, first %u\n", port, udpList.Count,
                         udpList.Count > 0 ? udpList.Items[0].ProcessId : 0);
        times.ownersFound &= found;
    }
    const auto end = Clock::now();
    times.total = Seconds(end - start);
    times.tcp = Seconds(tcpDone - start);
    times.udpMean = Seconds(end - tcpDone) / ProfileUdpPorts.size();
    return times;
}

// The kernel's dumps that the lookup set makes, alone: one TCP, ten UDP.
double DumpsAlone()
{
    static platform::linuxos::DiagChannel channel;
    std::vector<platform::linuxos::Ipv4Socket> sockets;
    const auto start = Clock::now();
    platform::linuxos::DumpIpv4Sockets(channel, IPPROTO_TCP, sockets);
    for (std::size_t i = 0; i < ProfileUdpPorts.size(); ++i) {
        sockets.clear();
        platform::linuxos::DumpIpv4Sockets(channel, IPPROTO_UDP, sockets);
    }
    return Seconds(Clock::now() - start);
}

// The profile ports that the holder got: those whose lookup names it.
void HeldPorts(pid_t holder, bool& tcp, std::vector<std::uint16_t>& udp)
{
    TCP_PROGRAM_LISTE_TYPE tcpList;
    GetTcpPortOwners(ProfileTcpPort, tcpList);
    tcp = tcpList.Count >= 1 && tcpList.Items[0].ProcessId == DWORD(holder);
    for (const std::uint16_t port : ProfileUdpPorts) {
        UDP_PROGRAM_LISTE_TYPE udpList;
        GetUdpPortOwners(port, udpList);
        if (udpList.Count == 1 && udpList.Items[0].ProcessId == DWORD(holder))
            udp.push_back(port);
    }
}

std::string Ms(double seconds)
{
    char text[32];
    std::snprintf(text, sizeof text, "%8.1f ms", seconds * 1000);
    return text;
}

const char* SelfPath()
{
    static const std::string path = [] {
        char buffer[4096];
        const ssize_t length = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
        return std::string(buffer, length > 0 ? static_cast<std::size_t>(length) : 0);
    }();
    return path.c_str();
}

std::vector<std::string> ScanArguments(pid_t holder, bool heldTcp, const std::vector<std::uint16_t>& heldUdp)
{
    std::vector<std::string> words{"--scan", std::to_string(holder), heldTcp ? "1" : "0"};
    for (const std::uint16_t port : heldUdp)
        words.push_back(std::to_string(port));
    return words;
}

void Measure(int descriptors, int rounds, pid_t holder, bool heldTcp, const std::vector<std::uint16_t>& heldUdp,
             const char* holderKind = "idle")
{
    Load load;
    StartLoad(load, descriptors);
    std::printf("\n== load: %d descriptors in %zu child processes, %d of them TCP sockets; %s profile holder ==\n",
                load.descriptors, load.children.size(), load.tcpSockets, holderKind);
    PrintMachine("under load");

    // The first set reads the descriptor tables of all the new processes.
    const SetTimes first = LookupSet(holder, heldUdp, heldTcp);
    std::printf("first set after the load started (reads every new process): %s\n", Ms(first.total).c_str());

    const std::vector<std::string> scanWords = ScanArguments(holder, heldTcp, heldUdp);
    std::vector<const char*> scanCommand{SelfPath()};
    for (const std::string& word : scanWords)
        scanCommand.push_back(word.c_str());
    // The command line as a start script runs it, a new process too.
    const std::vector<const char*> cliCommand{QXPORT_CLI, "list", "Corvalis"};
    std::vector<double> refresh, tcpRefresh, udpRefresh, fresh, ss, refreshRatio, freshRatio, cli, cliRatio, dumps, floorRatio;
    long freshPeakKb = 0;
    bool ownersFound = first.ownersFound, scansRan = true, cliRan = true;
    auto lastSet = Clock::now();
    for (int round = 0; round < rounds; ++round) {
        // A person refreshes a second after the last scan.
        std::this_thread::sleep_until(lastSet + std::chrono::milliseconds(1000));
        const SetTimes again = LookupSet(holder, heldUdp, heldTcp);
        lastSet = Clock::now();
        ownersFound &= again.ownersFound;
        refresh.push_back(again.total);
        tcpRefresh.push_back(again.tcp);
        udpRefresh.push_back(again.udpMean);
        dumps.push_back(DumpsAlone());
        floorRatio.push_back(again.total / dumps.back());
        const auto scan = TimeCommand(scanCommand);
        const auto ssRun = TimeCommand({"ss", "-tunap"});
        const auto cliRun = TimeCommand(cliCommand);
        scansRan &= scan.has_value();
        cliRan &= cliRun.has_value();
        if (cliRun)
            cli.push_back(cliRun->seconds);
        if (cliRun && ssRun)
            cliRatio.push_back(cliRun->seconds / ssRun->seconds);
        if (scan) {
            fresh.push_back(scan->seconds);
            freshPeakKb = std::max(freshPeakKb, scan->peakKb);
        }
        if (ssRun) {
            ss.push_back(ssRun->seconds);
            refreshRatio.push_back(again.total / ssRun->seconds);
            if (scan)
                freshRatio.push_back(scan->seconds / ssRun->seconds);
        }
    }
    std::printf("medians over %d interleaved rounds:\n", rounds);
    std::printf("  scan in a new process (start to end)   %s   (peak memory %ld kB)\n", Ms(Median(fresh)).c_str(),
                freshPeakKb);
    std::printf("  refresh a second after the last scan   %s   (TCP lookup %s, UDP lookup %s)\n",
                Ms(Median(refresh)).c_str(), Ms(Median(tcpRefresh)).c_str(), Ms(Median(udpRefresh)).c_str());
    std::printf("  qxport-cli list Corvalis               %s\n", Ms(Median(cli)).c_str());
    std::printf("  the kernel's dumps alone (1 TCP, 10 UDP)%s   (refresh / dumps %.2f, goal: at most 2)\n",
                Ms(Median(dumps)).c_str(), Median(floorRatio));
    std::printf("  ss -tunap                              %s\n", ss.empty() ? "  not run" : Ms(Median(ss)).c_str());
    if (!ss.empty() && !cli.empty())
        std::printf("  ratio to ss (median of the pairs): qxport-cli list Corvalis %.3f (goal: at most 0.5)\n",
                    Median(cliRatio));
    if (!ss.empty())
        std::printf("  ratio to ss (median of the pairs): new process %.3f (goal: at most 0.5), refresh %.3f (goal: at most 0.05)\n",
                    Median(freshRatio), Median(refreshRatio));
    std::printf("  every held profile port named its holder: %s; every scan in a new process did too: %s\n",
                ownersFound ? "yes" : "NO", scansRan ? "yes" : "NO");
    std::printf("  every qxport-cli list Corvalis exited with 0: %s\n", cliRan ? "yes" : "NO");
    PrintMachine("after the rounds");
}

void MeasureMemory(pid_t holder, bool heldTcp, const std::vector<std::uint16_t>& heldUdp)
{
    constexpr int Sets = 910;  // 10,010 lookups
    for (int i = 0; i < 10; ++i)
        LookupSet(holder, heldUdp, heldTcp);
    const long before = StatusValueKb("VmRSS:");
    const auto start = Clock::now();
    for (int i = 0; i < Sets; ++i)
        LookupSet(holder, heldUdp, heldTcp);
    std::printf("\n== memory over %d lookups (smallest load): VmRSS %ld kB before, %ld kB after, %.1f s ==\n",
                Sets * 11, before, StatusValueKb("VmRSS:"), Seconds(Clock::now() - start));
}

// This program run again as another account, from a copy that every account
// may run, in --refresher mode: it makes the lookup set whenever it is asked.
class AccountScanner {
public:
    AccountScanner(uid_t account, const std::vector<std::string>& scanWords)
    {
        char folder[] = "/tmp/qxport-bench.XXXXXX";
        if (::mkdtemp(folder) == nullptr || ::chmod(folder, 0755) != 0)
            return;
        folder_ = folder;
        copy_ = folder_ + "/socket_bench";
        if (!TimeCommand({"cp", SelfPath(), copy_.c_str()}) || ::chmod(copy_.c_str(), 0755) != 0)
            return;
        std::vector<std::string> words{copy_, "--refresher"};
        words.insert(words.end(), scanWords.begin() + 1, scanWords.end());
        int ask[2], answer[2];
        if (::pipe2(ask, O_CLOEXEC) != 0 || ::pipe2(answer, O_CLOEXEC) != 0)
            return;
        pid_ = ::fork();
        if (pid_ == 0) {
            std::vector<char*> argv;
            for (std::string& word : words)
                argv.push_back(word.data());
            argv.push_back(nullptr);
            if (::dup2(ask[0], STDIN_FILENO) < 0 || ::dup2(answer[1], STDOUT_FILENO) < 0
                || ::setgroups(0, nullptr) != 0 || ::setgid(account) != 0 || ::setuid(account) != 0)
                ::_exit(1);
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
        ::close(ask[0]);
        ::close(answer[1]);
        ask_ = UniqueFd(ask[1]);
        answer_ = UniqueFd(answer[0]);
    }
    ~AccountScanner()
    {
        ask_ = UniqueFd();
        if (pid_ > 0)
            ::waitpid(pid_, nullptr, 0);  // it ends once its input closes
        if (!copy_.empty())
            ::unlink(copy_.c_str());
        if (!folder_.empty())
            ::rmdir(folder_.c_str());
    }
    AccountScanner(const AccountScanner&) = delete;
    AccountScanner& operator=(const AccountScanner&) = delete;

    // The time of one lookup set, negative when a held port was missed.
    std::optional<double> Refresh()
    {
        const char go = 'g';
        double seconds = 0;
        if (::write(ask_.get(), &go, 1) != 1 || ::read(answer_.get(), &seconds, sizeof seconds) != sizeof seconds)
            return std::nullopt;
        return seconds;
    }

private:
    std::string folder_, copy_;
    pid_t pid_ = -1;
    UniqueFd ask_, answer_;
};

// Each refresh a second after the same side's last one, the two sides half a
// second apart.
void MeasureHelper(int descriptors, int rounds, uid_t account, pid_t holder, bool heldTcp,
                   const std::vector<std::uint16_t>& heldUdp)
{
    Load load;
    StartLoad(load, descriptors);
    std::printf("\n== load: %d descriptors in %zu child processes, %d of them TCP sockets ==\n", load.descriptors,
                load.children.size(), load.tcpSockets);
    AccountScanner scanner(account, ScanArguments(holder, heldTcp, heldUdp));
    LookupSet(holder, heldUdp, heldTcp);
    bool ownersFound = scanner.Refresh().value_or(-1) >= 0;
    std::vector<double> root, helped, ratio;
    for (int round = 0; round < rounds; ++round) {
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        const SetTimes asRoot = LookupSet(holder, heldUdp, heldTcp);
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        const double asAccount = scanner.Refresh().value_or(-1);
        ownersFound &= asRoot.ownersFound && asAccount >= 0;
        root.push_back(asRoot.total);
        helped.push_back(std::abs(asAccount));
        ratio.push_back(std::abs(asAccount) / asRoot.total);
    }
    std::printf("medians over %d interleaved rounds:\n", rounds);
    std::printf("  refresh as root                        %s\n", Ms(Median(root)).c_str());
    std::printf("  refresh as account %u, helper answering %s\n", account, Ms(Median(helped)).c_str());
    std::printf("  ratio (median of the pairs) %.3f (goal: at most 1.5)\n", Median(ratio));
    std::printf("  every held profile port named its holder, on both sides: %s\n", ownersFound ? "yes" : "NO");
}

}  // namespace

int main(int argc, char** argv)
{
    // The scan in a new process: the eleven lookups, then the answer in the
    // exit status (0 when every held port named the holder).
    // Arguments: --scan HOLDER TCP-HELD(0|1) UDP-PORT-HELD...
    // --refresher, with the same arguments: a set for each byte read, its
    // time written back (negative when a held port was missed).
    const bool refresher = argc >= 4 && std::strcmp(argv[1], "--refresher") == 0;
    if (argc >= 4 && (std::strcmp(argv[1], "--scan") == 0 || refresher)) {
        InitializeTcpMenSet();
        const pid_t holder = static_cast<pid_t>(std::atoi(argv[2]));
        const bool heldTcp = std::strcmp(argv[3], "1") == 0;
        std::vector<std::uint16_t> heldUdp;
        for (int i = 4; i < argc; ++i)
            heldUdp.push_back(static_cast<std::uint16_t>(std::atoi(argv[i])));
        char byte;
        SetTimes times = refresher ? SetTimes() : LookupSet(holder, heldUdp, heldTcp);
        while (refresher && ::read(STDIN_FILENO, &byte, 1) == 1) {
            times = LookupSet(holder, heldUdp, heldTcp);
            const double seconds = times.ownersFound ? times.total : -times.total;
            if (::write(STDOUT_FILENO, &seconds, sizeof seconds) != sizeof seconds)
                break;
        }
        FinalizeTcpMenSet();
        return times.ownersFound ? 0 : 1;
    }
    InitializeTcpMenSet();
    ::signal(SIGPIPE, SIG_IGN);
    PrintMachine("start");

    auto profile = std::make_unique<Holder>(HoldProfile);
    bool heldTcp = false;
    std::vector<std::uint16_t> heldUdp;
    HeldPorts(profile->pid(), heldTcp, heldUdp);
    std::printf("profile ports held by pid %d: TCP 1024 %s, UDP %zu of 10\n", profile->pid(),
                heldTcp ? "yes" : "no (taken)", heldUdp.size());

    const std::initializer_list<std::pair<int, int>> loads{{10000, 9}, {42000, 7}, {100000, 5}};
    if (argc == 3 && std::strcmp(argv[1], "--helper") == 0) {
        for (const auto& [descriptors, rounds] : loads)
            MeasureHelper(descriptors, rounds, static_cast<uid_t>(std::atoi(argv[2])), profile->pid(), heldTcp, heldUdp);
        FinalizeTcpMenSet();
        return 0;
    }
    for (const auto& [descriptors, rounds] : loads)
        Measure(descriptors, rounds, profile->pid(), heldTcp, heldUdp);
    {
        Load load;
        StartLoad(load, 1000);
        MeasureMemory(profile->pid(), heldTcp, heldUdp);
    }
    // The busy holder takes the ports over from the idle one.
    profile.reset();
    profile = std::make_unique<Holder>(HoldProfileBusy);
    heldTcp = false;
    heldUdp.clear();
    if (!profile->ok())
        std::printf("\nthe busy profile holder could not set up (RLIMIT_NOFILE below %d?); busy load skipped\n",
                    BusyHolderDescriptors + 64);
    else {
        HeldPorts(profile->pid(), heldTcp, heldUdp);
        std::printf("\nbusy profile holder, pid %d, %d more descriptors: TCP 1024 %s, UDP %zu of 10\n", profile->pid(),
                    BusyHolderDescriptors, heldTcp ? "yes" : "no (taken)", heldUdp.size());
        Measure(42000, 7, profile->pid(), heldTcp, heldUdp, "busy");
    }
    std::printf("\npeak memory of this process (VmHWM): %ld kB\n", StatusValueKb("VmHWM:"));
    PrintMachine("end");
    FinalizeTcpMenSet();
    return 0;
}
