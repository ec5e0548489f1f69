#pragma once
// Loopback sockets for the real-system tests on Windows, closed on every way
// out of their scope. A socket that has carried data is one whose descriptor
// the process itself holds also under Wine, which otherwise leaves it with
// its server and reports no owner for it.

#include <cstdint>

namespace winsys {

// Winsock started for the lifetime of this object.
class Winsock {
public:
    Winsock();
    ~Winsock();
    Winsock(const Winsock&) = delete;
    Winsock& operator=(const Winsock&) = delete;
};

class Socket {
public:
    // A UDP or TCP socket bound to 127.0.0.1 and port (0: one the system picks);
    // not valid when the bind is refused.
    static Socket BoundUdp(std::uint16_t port);
    static Socket BoundTcp(std::uint16_t port);
    ~Socket();
    Socket(Socket&& other) noexcept;
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;

    bool valid() const;
    std::uint16_t localPort() const;  // host byte order
    bool listen();
    bool connectTo(std::uint16_t port);  // on 127.0.0.1
    Socket accept();
    bool sendByte();
    bool receiveByte();
    // A UDP socket sends one datagram to itself and receives it.
    bool echoToItself();

private:
    explicit Socket(std::uintptr_t handle) : handle_(handle) {}
    std::uintptr_t handle_;
};

}  // namespace winsys
