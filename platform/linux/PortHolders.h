#pragma once
// The privileged side of the holder lookup: which processes hold given
// sockets of given local ports, and the ending of such a holder. It runs in
// the helper (helper/), as root, over the same socket dump, owner map,
// bindings and process opening as the socket tables, so its answers are as
// exact as a root process's own tables.

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "../WinTypes.h"
#include "ProcessBindings.h"
#include "Processes.h"
#include "SockDiag.h"
#include "SocketOwners.h"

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
    enum class Ending { Ended, NoSuchProcess, NotAHolder, Refused, NotAuthorized, Failed };

    explicit PortHolders(PortSet served) : served_(std::move(served)) {}

    const PortSet& served() const { return served_; }

    // NO_ERROR with the holders of those asked sockets that are sockets of
    // the protocol on the port given with them (the IPv4 view, as the
    // tables show them), lowest pid first per socket; the others are left
    // out. The caller checks that the ports are served.
    DWORD Find(std::uint8_t protocol, std::span<const AskedSocket> asked, std::vector<Holder>& holders);

    // Ends the process if it still is the one the identity names and holds
    // a socket on a served port, and is none of pid 1, this process and the
    // kernel's threads. authorized runs once the request proved sound and
    // may take long (a person answering); the process is checked again
    // after it. Waits a little for the process to be gone.
    Ending End(DWORD pid, std::uint64_t identity, const std::function<bool()>& authorized);

private:
    // The sockets of a protocol by inode, with their local port.
    using SocketPorts = std::unordered_map<std::uint32_t, std::uint16_t>;
    DWORD TakeSnapshot(std::uint8_t protocol, SocketPorts& ports);
    bool HoldsServedPort(DWORD pid, std::uint64_t identity);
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
