#include "PortHolders.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <climits>
#include <csignal>
#include <string_view>

#include "../WinApi.h"
#include "Pidfd.h"
#include "ProcFile.h"
#include "ProcessIdentity.h"
#include "SocketTables.h"
#include "UniqueFd.h"

namespace platform::linuxos {

namespace {

constexpr unsigned long KernelThreadFlag = 0x00200000;  // PF_KTHREAD
constexpr int EndWaitMs = 2000;

// Field 9 of a stat file, the process's flags.
bool IsKernelThread(int dirFd)
{
    char text[1024];
    const std::string_view rest = StatFieldOn(ReadProcFile(dirFd, "stat", text), 9);
    unsigned long flags = 0;
    std::from_chars(rest.data(), rest.data() + rest.size(), flags);
    return (flags & KernelThreadFlag) != 0;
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
            ports.emplace(socket.inode, ntohs(socket.localPort));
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
        if (const auto found = ports.find(socket.inode); found != ports.end() && found->second == socket.port)
            inodes.push_back(socket.inode);
    const OwnerLists owners = owners_.Resolve(inodes);
    bindings_.BeginTableCall();
    for (std::size_t i = 0; i < inodes.size(); ++i)
        for (const SocketOwner& owner : owners.of(i)) {
            bindings_.Bind(owner.pid, owner.identity);
            holders.push_back({inodes[i], owner.pid, owner.identity, ProgramPath(owner.pid)});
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

bool PortHolders::HoldsServedPort(DWORD pid, std::uint64_t identity)
{
    for (const std::uint8_t protocol : {std::uint8_t{IPPROTO_TCP}, std::uint8_t{IPPROTO_UDP}}) {
        SocketPorts& ports = protocol == IPPROTO_TCP ? tcpPorts_ : udpPorts_;
        if (TakeSnapshot(protocol, ports) != NO_ERROR)
            return false;
        std::vector<std::uint32_t> inodes;
        for (const auto& [inode, port] : ports)
            if (served_.Contains(protocol, port))
                inodes.push_back(inode);
        const OwnerLists owners = owners_.Resolve(inodes);
        for (std::size_t i = 0; i < inodes.size(); ++i)
            for (const SocketOwner& owner : owners.of(i))
                if (owner.pid == pid && owner.identity == identity)
                    return true;
    }
    return false;
}

PortHolders::Ending PortHolders::End(DWORD pid, std::uint64_t identity,
                                     const std::function<bool()>& authorized)
{
    if (pid <= 1 || pid > static_cast<DWORD>(INT_MAX) || pid == static_cast<DWORD>(::getpid()))
        return Ending::Refused;
    // The pidfd pins the process: whatever happens to its id while a person
    // answers, the signal can reach only this process.
    const UniqueFd pidfd(::pidfd_open(static_cast<pid_t>(pid), 0));
    const std::string procPath = "/proc/" + std::to_string(pid);
    const UniqueFd procDir(::open(procPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!pidfd || !procDir || PidfdHasEnded(pidfd.get())
        || IdentityOf(pidfd.get(), procDir.get(), "stat") != identity)
        return Ending::NoSuchProcess;
    if (IsKernelThread(procDir.get()))
        return Ending::Refused;
    if (!HoldsServedPort(pid, identity))
        return Ending::NotAHolder;
    if (!authorized())
        return Ending::NotAuthorized;
    if (PidfdHasEnded(pidfd.get()))
        return Ending::NoSuchProcess;
    if (!HoldsServedPort(pid, identity))
        return Ending::NotAHolder;
    if (::pidfd_send_signal(pidfd.get(), SIGKILL, nullptr, 0) != 0)
        return errno == ESRCH ? Ending::NoSuchProcess : Ending::Failed;
    // Its sockets are closed once it has ended, so the caller's next table
    // no longer shows it.
    pollfd ended{pidfd.get(), POLLIN, 0};
    ::poll(&ended, 1, EndWaitMs);
    return Ending::Ended;
}

}  // namespace platform::linuxos
