#pragma once
// The kernel's socket diagnostics (NETLINK_SOCK_DIAG with inet_diag requests):
// a dump of all sockets of one protocol and address family. The dump arrives
// as a series of datagrams; the parser takes them one by one and trusts
// nothing in them: a datagram that is not well formed to its last byte fails
// the whole dump, so a damaged answer never turns into sockets.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "UniqueFd.h"

namespace platform::linuxos {

// One socket as the kernel describes it. Addresses and ports are in network
// byte order; an IPv4 address takes the first 4 bytes.
struct DiagSocket {
    std::uint8_t family = 0;  // AF_INET or AF_INET6
    std::uint8_t state = 0;   // the kernel's TCP state number (UDP uses two of them)
    std::uint16_t localPort = 0;
    std::uint16_t remotePort = 0;
    std::array<std::uint8_t, 16> localAddress{};
    std::array<std::uint8_t, 16> remoteAddress{};
    std::uint32_t inode = 0;     // 0 when no open file refers to the socket
    std::optional<bool> v6Only;  // the kernel tells it for listening and unbound-peer IPv6 sockets only
    std::uint32_t uid = 0;       // the account that made the socket

    bool operator==(const DiagSocket&) const = default;
};

// What to dump: the sockets of a protocol and family in the given states (a
// bit per kernel state number). Family AF_UNSPEC asks for IPv4 and IPv6 in
// one pass over the kernel's tables; the kernel offers that for TCP only,
// through its older request form.
struct DumpRequest {
    std::uint8_t protocol = 0;
    std::uint8_t family = 0;
    std::uint32_t states = 0;
};

enum class DumpProgress { More, Done, Failed };

class DumpParser {
public:
    // Keeps the sockets of the answer to the request with this sequence
    // number: messages of the answer's type, sequence number and family;
    // anything else fails the dump.
    DumpParser(const DumpRequest& request, std::uint32_t sequence, std::vector<DiagSocket>& sockets);

    // Once Done or Failed, the parser stays so.
    DumpProgress Feed(std::span<const std::byte> datagram);
    // Why it failed: the kernel's error number, or EPROTO for a malformed answer.
    int error() const { return error_; }

private:
    enum class Message { Socket, Last, Broken };
    Message ParseMessage(std::uint16_t type, std::span<const std::byte> payload);
    bool ParseSocket(std::span<const std::byte> payload);
    DumpProgress Fail(int error);

    std::uint16_t answerType_;
    std::uint32_t sequence_;
    std::uint8_t family_;
    std::vector<DiagSocket>& sockets_;
    DumpProgress progress_ = DumpProgress::More;
    int error_ = 0;
};

// A socket diagnostics connection; it serves one dump at a time.
class DiagChannel {
public:
    DiagChannel();  // errno tells why when it is not open
    bool open() const { return static_cast<bool>(fd_); }

    // False with errno set when refused.
    bool RequestDump(const DumpRequest& request, std::uint32_t sequence);
    // The next datagram of the answer; empty with errno set on failure (also
    // when the datagram did not fit, or none came in time).
    std::span<const std::byte> Receive();

private:
    UniqueFd fd_;
    std::vector<std::byte> buffer_;
};

// The sockets a request asks for, in the kernel's order, through the channel
// (opened anew when it is not open). 0, or the error number of the failure;
// a failed dump leaves a new channel behind, so what is left of its answer
// never reaches the next one.
int DumpSockets(DiagChannel& channel, const DumpRequest& request, std::vector<DiagSocket>& sockets);

// The message type of the kernel's answer to a request.
std::uint16_t AnswerType(const DumpRequest& request);

// A socket as seen by IPv4: addresses and ports in network byte order.
struct Ipv4Socket {
    std::uint8_t state = 0;
    std::uint32_t localAddress = 0;
    std::uint16_t localPort = 0;
    std::uint32_t remoteAddress = 0;
    std::uint16_t remotePort = 0;
    std::uint32_t inode = 0;
    std::uint32_t uid = 0;  // the account that made the socket

    bool operator==(const Ipv4Socket&) const = default;
};

// The IPv4 view of a socket, if it has one: every IPv4 socket, and an IPv6
// socket that also serves IPv4, i.e. one bound to an IPv4-mapped address, or
// bound to the any-address and known not to be v6-only.
std::optional<Ipv4Socket> Ipv4View(const DiagSocket& socket);

}  // namespace platform::linuxos
