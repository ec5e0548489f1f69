#pragma once
// The privileged side of the holder lookup: which processes hold given
// sockets of given local ports, and the ending of such a holder. It runs in
// the helper (helper/), as root, over the same socket dump, owner map,
// bindings and process opening as the socket tables, so its answers are as
// exact as a root process's own tables.

#include <sys/types.h>

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "../WinTypes.h"
#include "ProcessBindings.h"
#include "Processes.h"
#include "SockDiag.h"
#include "SocketOwners.h"
#include "UniqueFd.h"

namespace platform::linuxos {

// The local ports of each protocol that may be asked about, in host order.
struct PortSet {
    std::vector<std::uint16_t> tcp;
    std::vector<std::uint16_t> udp;
    bool Contains(std::uint8_t protocol, std::uint16_t port) const;
};

class PortHolders {
public:
    struct AskedSocket {
        std::uint16_t port;  // host order
        std::uint32_t inode;
    };
    struct Holder {
        std::uint32_t inode;
        DWORD pid;
        std::uint64_t identity;
        std::u16string path;  // empty when it cannot be read
    };
    // What a process runs, read through its /proc entry: the executable's
    // path, device and inode, with the process's start time. A process that
    // execs another program keeps its id, pidfd and identity, but not this.
    struct Executable {
        std::string path;  // the kernel's bytes, not always UTF-8
        dev_t device = 0;
        ino_t inode = 0;
        std::uint64_t started = 0;
        bool operator==(const Executable&) const = default;
    };
    // Where a process asked to be ended stands. It is endable when it is the
    // one the identity names, holds a socket on a served port and is none
    // of the system's own services. A person who decides is told its
    // program, account and ports; its pidfd and /proc entry stay its own.
    enum class Standing { Endable, NoSuchProcess, NotAHolder, Refused };
    struct Target {
        Standing standing = Standing::NoSuchProcess;
        std::string_view refusal;  // why a refused process is never ended
        UniqueFd pidfd;
        UniqueFd procDir;
        Executable executable;
        uid_t account = 0;                // the account it runs as
        std::vector<std::uint16_t> ports;  // the served ports it holds
        // The first process of a pid namespace that an account made for
        // itself: the kernel ends the namespace's other processes with it.
        bool namespaceInit = false;
    };
    // ProgramChanged: the target has exec'd since it was examined, and was
    // not signalled.
    enum class Signal { Sent, Gone, Failed, ProgramChanged };

    explicit PortHolders(PortSet served) : served_(std::move(served)) {}

    const PortSet& served() const { return served_; }

    // NO_ERROR with the holders of those asked sockets that are sockets of
    // the protocol on the port given with them (the IPv4 view, as the
    // tables show them), lowest pid first per socket; the others are left
    // out, and a socket asked twice counts once. ERROR_INSUFFICIENT_BUFFER
    // when the answer would exceed the helper protocol's bounds of a reply.
    // The caller checks that the ports are served.
    DWORD Find(std::uint8_t protocol, std::span<const AskedSocket> asked, std::vector<Holder>& holders);

    // Where a process stands: pid 1, the first process of a pid namespace
    // that root made (a container's init), this process, the kernel's
    // threads and the given system services are refused whatever they hold.
    Target Examine(DWORD pid, std::uint64_t identity, std::span<const DWORD> systemServices);
    // SIGKILL to the target through its pidfd, if it still runs the
    // executable it was examined with.
    static Signal Kill(const Target& target);

private:
    // The sockets of a protocol by inode, with their local port and owner.
    struct SocketInfo {
        std::uint16_t port;  // host order
        std::uint32_t uid;
    };
    using SocketPorts = std::unordered_map<std::uint32_t, SocketInfo>;
    DWORD TakeSnapshot(std::uint8_t protocol, SocketPorts& ports);
    std::vector<std::uint16_t> ServedPortsHeldBy(DWORD pid, std::uint64_t identity, std::span<const uid_t> accounts);
    std::u16string ProgramPath(DWORD pid);

    PortSet served_;
    DiagChannel channel_;
    SocketOwners owners_;
    ProcessBindings bindings_;
    Processes processes_{bindings_};
    SocketPorts tcpPorts_;
    SocketPorts udpPorts_;
};

}  // namespace platform::linuxos
