#include "PortHolders.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/nsfs.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <climits>
#include <csignal>
#include <optional>
#include <string_view>

#include "../WinApi.h"
#include "HelperProtocol.h"
#include "Pidfd.h"
#include "ProcFile.h"
#include "ProcessIdentity.h"
#include "SocketTables.h"

namespace platform::linuxos {

namespace {

constexpr unsigned long KernelThreadFlag = 0x00200000;  // PF_KTHREAD
// What one reply entry costs besides its path: inode, pid, identity, the
// path's length and alignment.
constexpr std::size_t EntryBytes = 24;

// Field 9 of a stat file, the process's flags.
bool IsKernelThread(int dirFd)
{
    char text[1024];
    const std::string_view rest = StatFieldOn(ReadProcFile(dirFd, "stat", text), 9);
    unsigned long flags = 0;
    std::from_chars(rest.data(), rest.data() + rest.size(), flags);
    return (flags & KernelThreadFlag) != 0;
}

// The numbers after a "Name:" line's tab of a status file.
std::vector<unsigned long> StatusNumbers(std::string_view status, std::string_view name)
{
    std::vector<unsigned long> numbers;
    const auto line = status.find("\n" + std::string(name) + ":");
    if (line == std::string_view::npos)
        return numbers;
    std::string_view rest = status.substr(line + name.size() + 2);
    rest = rest.substr(0, rest.find('\n'));
    const char* next = rest.data();
    const char* end = rest.data() + rest.size();
    while (next < end) {
        while (next < end && (*next == '\t' || *next == ' '))
            ++next;
        unsigned long number = 0;
        const auto [stop, error] = std::from_chars(next, end, number);
        if (error != std::errc())
            break;
        numbers.push_back(number);
        next = stop;
    }
    return numbers;
}

// What the process behind a /proc entry runs, never a name it chose
// itself (its command name is its own to write); none once it has ended.
std::optional<PortHolders::Executable> ExecutableOf(int dirFd)
{
    char link[PATH_MAX];
    const ssize_t length = ::readlinkat(dirFd, "exe", link, sizeof link);
    struct stat file {};
    if (length <= 0 || ::fstatat(dirFd, "exe", &file, 0) != 0)
        return std::nullopt;
    const std::uint64_t started = StartTimeOf(dirFd, "stat");
    if (started == 0)
        return std::nullopt;
    return PortHolders::Executable{std::string(link, static_cast<std::size_t>(length)), file.st_dev, file.st_ino,
                                   started};
}

// Whether the user namespace that owns the process's pid namespace belongs
// to an account other than root: a namespace that the account made for
// itself, not one of a container that root started.
bool PidNamespaceOfAnAccount(int dirFd)
{
    const UniqueFd pidNamespace(::openat(dirFd, "ns/pid", O_RDONLY | O_CLOEXEC));
    const UniqueFd owner(pidNamespace ? ::ioctl(pidNamespace.get(), NS_GET_USERNS) : -1);
    uid_t account = 0;
    return owner && ::ioctl(owner.get(), NS_GET_OWNER_UID, &account) == 0 && account != 0;
}

// Why a process is never ended, whatever it holds; empty when it may be.
std::string_view Refusal(DWORD pid, int dirFd, bool namespaceInit, std::span<const DWORD> systemServices)
{
    if (pid == static_cast<DWORD>(::getpid()))
        return "it is the helper itself";
    if (std::ranges::find(systemServices, pid) != systemServices.end())
        return "it is one of the system's own services";
    if (IsKernelThread(dirFd))
        return "it is a kernel thread";
    if (namespaceInit && !PidNamespaceOfAnAccount(dirFd))
        return "it is the first process of a pid namespace that root made, a container's init";
    return {};
}

}  // namespace

bool PortSet::Contains(std::uint8_t protocol, std::uint16_t port) const
{
    const auto& ports = protocol == IPPROTO_TCP ? tcp : udp;
    return std::ranges::find(ports, port) != ports.end();
}

DWORD PortHolders::TakeSnapshot(std::uint8_t protocol, SocketPorts& ports)
{
    std::vector<Ipv4Socket> sockets;
    if (const DWORD error = DumpIpv4Sockets(channel_, protocol, sockets); error != NO_ERROR)
        return error;
    ports.clear();
    for (const Ipv4Socket& socket : sockets)
        if (socket.inode != 0)
            ports.emplace(socket.inode, SocketInfo{ntohs(socket.localPort), socket.uid});
    return NO_ERROR;
}

DWORD PortHolders::Find(std::uint8_t protocol, std::span<const AskedSocket> asked,
                        std::vector<Holder>& holders)
{
    holders.clear();
    // A socket's inode and local port stay while it lives, so the last dump
    // serves until a socket is asked that it does not know.
    SocketPorts& ports = protocol == IPPROTO_TCP ? tcpPorts_ : udpPorts_;
    const auto known = [&](const AskedSocket& socket) { return ports.contains(socket.inode); };
    if (!std::ranges::all_of(asked, known))
        if (const DWORD error = TakeSnapshot(protocol, ports); error != NO_ERROR)
            return error;
    std::vector<std::uint32_t> inodes;
    for (const AskedSocket& socket : asked)
        if (const auto found = ports.find(socket.inode); found != ports.end() && found->second.port == socket.port)
            inodes.push_back(socket.inode);
    std::ranges::sort(inodes);
    inodes.erase(std::ranges::unique(inodes).begin(), inodes.end());
    const OwnerLists owners = owners_.Resolve(inodes);
    bindings_.BeginTableCall();
    // Each holder's path is read once, however many sockets it holds.
    std::unordered_map<DWORD, std::u16string> paths;
    std::size_t bytes = 0;
    for (std::size_t i = 0; i < inodes.size(); ++i)
        for (const SocketOwner& owner : owners.of(i)) {
            bindings_.Bind(owner.pid, owner.identity);
            auto path = paths.find(owner.pid);
            if (path == paths.end())
                path = paths.emplace(owner.pid, ProgramPath(owner.pid)).first;
            bytes += EntryBytes + path->second.size() * sizeof(char16_t);
            if (holders.size() == helperbus::MaxHoldersPerReply || bytes > helperbus::MaxReplyBytes) {
                holders.clear();
                return ERROR_INSUFFICIENT_BUFFER;
            }
            holders.push_back({inodes[i], owner.pid, owner.identity, path->second});
        }
    return NO_ERROR;
}

// Through the same opening as the tables' rows: an id bound to a process
// that has ended gives no path, and so never another program's.
std::u16string PortHolders::ProgramPath(DWORD pid)
{
    const HANDLE process = processes_.Open(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
    if (process == nullptr)
        return {};
    std::u16string path;
    if (!processes_.ImagePath(process, path))
        path.clear();
    processes_.Close(process);
    return path;
}

// A socket counts for a process only when the process's own account or root
// made it. A socket that another account made and then sent over a Unix
// socket (or that sits in a message queue such as the bus daemon's) is the
// sender's: ending the receiver would let any account have any process
// ended by handing it a socket. Root's sockets count, as a service binds
// its port as root and then drops to an account of its own. The window
// still lists such a receiver; only the ending is refused.
std::vector<std::uint16_t> PortHolders::ServedPortsHeldBy(DWORD pid, std::uint64_t identity,
                                                          std::span<const uid_t> accounts)
{
    std::vector<std::uint16_t> held;
    for (const std::uint8_t protocol : {std::uint8_t{IPPROTO_TCP}, std::uint8_t{IPPROTO_UDP}}) {
        SocketPorts& ports = protocol == IPPROTO_TCP ? tcpPorts_ : udpPorts_;
        if (TakeSnapshot(protocol, ports) != NO_ERROR)
            return {};
        std::vector<std::uint32_t> inodes;
        for (const auto& [inode, socket] : ports)
            if (served_.Contains(protocol, socket.port)
                && (socket.uid == 0 || std::ranges::find(accounts, socket.uid) != accounts.end()))
                inodes.push_back(inode);
        const OwnerLists owners = owners_.Resolve(inodes);
        for (std::size_t i = 0; i < inodes.size(); ++i)
            for (const SocketOwner& owner : owners.of(i))
                if (owner.pid == pid && owner.identity == identity)
                    held.push_back(ports.at(inodes[i]).port);
    }
    std::ranges::sort(held);
    held.erase(std::ranges::unique(held).begin(), held.end());
    return held;
}

PortHolders::Target PortHolders::Examine(DWORD pid, std::uint64_t identity, std::span<const DWORD> systemServices)
{
    Target target;
    if (pid <= 1 || pid > static_cast<DWORD>(INT_MAX)) {
        target.standing = Standing::Refused;
        target.refusal = "it is the system's first process";
        return target;
    }
    target.pidfd = UniqueFd(::pidfd_open(static_cast<pid_t>(pid), 0));
    const std::string procPath = "/proc/" + std::to_string(pid);
    target.procDir = UniqueFd(::open(procPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    // The entry opened while the pidfd's process lives is that process's.
    if (!target.pidfd || !target.procDir || PidfdHasEnded(target.pidfd.get())
        || IdentityOf(target.pidfd.get(), target.procDir.get(), "stat") != identity)
        return target;
    char text[4096];
    const std::string_view status = ReadProcFile(target.procDir.get(), "status", text);
    const std::vector<unsigned long> nsPids = StatusNumbers(status, "NSpid");
    const std::vector<unsigned long> uids = StatusNumbers(status, "Uid");
    target.namespaceInit = !nsPids.empty() && nsPids.back() == 1;
    target.refusal = Refusal(pid, target.procDir.get(), target.namespaceInit, systemServices);
    if (!target.refusal.empty()) {
        target.standing = Standing::Refused;
        return target;
    }
    auto executable = ExecutableOf(target.procDir.get());
    if (uids.size() < 2 || !executable)
        return target;
    target.executable = *std::move(executable);
    target.account = static_cast<uid_t>(uids[0]);
    const uid_t accounts[] = {static_cast<uid_t>(uids[0]), static_cast<uid_t>(uids[1])};
    target.ports = ServedPortsHeldBy(pid, identity, accounts);
    target.standing = target.ports.empty() ? Standing::NotAHolder : Standing::Endable;
    return target;
}

PortHolders::Signal PortHolders::Kill(const Target& target)
{
    // Looked at once more right before the signal: an exec while the
    // sockets were read would have it end a program nobody named.
    if (ExecutableOf(target.procDir.get()) != target.executable)
        return PidfdHasEnded(target.pidfd.get()) ? Signal::Gone : Signal::ProgramChanged;
    if (::pidfd_send_signal(target.pidfd.get(), SIGKILL, nullptr, 0) == 0)
        return Signal::Sent;
    return errno == ESRCH ? Signal::Gone : Signal::Failed;
}

}  // namespace platform::linuxos
