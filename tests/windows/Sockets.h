#pragma once
// Loopback sockets for the real-system tests on Windows, closed on every way
// out of their scope. A socket that has carried data is one whose descriptor
// the process itself holds also under Wine, which otherwise leaves it with
// its server and reports no owner for it.

#include <cstdint>

struct sockaddr_storage;

namespace winsys {

// Winsock started for the lifetime of this object.
class Winsock {
public:
    Winsock();
    ~Winsock();
    Winsock(const Winsock&) = delete;
    Winsock& operator=(const Winsock&) = delete;
};

// The IPv6 addresses a test binds to: the unspecified one, serving IPv4 too
// (IPV6_V6ONLY off), or the loopback ::1, which serves IPv6 only.
enum class Ipv6Bind { DualStackAny, Loopback };

class Socket {
public:
    // A UDP or TCP socket bound to 127.0.0.1 and port (0: one the system picks);
    // not valid when the bind is refused.
    static Socket BoundUdp(std::uint16_t port);
    static Socket BoundTcp(std::uint16_t port);
    // The same on an IPv6 address.
    static Socket BoundUdp6(Ipv6Bind address, std::uint16_t port);
    static Socket BoundTcp6(Ipv6Bind address, std::uint16_t port);
    ~Socket();
    Socket(Socket&& other) noexcept;
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;

    bool valid() const;
    std::uint16_t localPort() const;  // host byte order
    bool listen();
    // On 127.0.0.1, which an IPv6 socket on [::] reaches as ::ffff:127.0.0.1;
    // an IPv6 socket on another address on ::1.
    bool connectTo(std::uint16_t port);
    Socket accept();
    bool sendByte();
    bool receiveByte();
    // A UDP socket sends one datagram to itself (through the loopback address
    // that connectTo takes) and receives it.
    bool echoToItself();

private:
    explicit Socket(std::uintptr_t handle) : handle_(handle) {}
    sockaddr_storage localAddress() const;
    std::uintptr_t handle_;
};

}  // namespace winsys
