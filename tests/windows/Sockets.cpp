/*
 * Builds IPv4 and IPv6 loopback addresses, makes bound sockets from them, and wraps each handle in
 * a move-only Socket that closes it when it goes out of scope. Bound turns IPV6_V6ONLY off for the
 * unspecified IPv6 address, so that socket serves IPv4 too. ToLoopback picks the address a connect
 * or a self-send targets from the socket's own local address. A Winsock object must be alive
 * around all these calls, since it starts and cleans up the library.
 */
#include "Sockets.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <cstring>

namespace winsys {

namespace {
sockaddr_in Loopback(std::uint16_t port)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    // Both address and port go into network byte order, as sockaddr_in expects.
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    return address;
}

sockaddr_in6 Ipv6(Ipv6Bind kind, std::uint16_t port)
{
    sockaddr_in6 address{};
    address.sin6_family = AF_INET6;
    address.sin6_port = htons(port);
    // For DualStackAny the address stays all zero from the value-initialization, which is the
    // unspecified [::].
    if (kind == Ipv6Bind::Loopback)
        address.sin6_addr = in6addr_loopback;
    return address;
}

// Calls call with the loopback address that serves a socket bound to local,
// and the port: 127.0.0.1, as an IPv6 socket on [::] sees it
// (::ffff:127.0.0.1), or ::1 for one on another IPv6 address.
template <class Call>
bool ToLoopback(const sockaddr_storage& local, std::uint16_t port, Call call)
{
    if (local.ss_family == AF_INET6) {
        sockaddr_in6 address = Ipv6(Ipv6Bind::Loopback, port);
        // Builds the IPv4-mapped form: bytes 0 to 9 zero, bytes 10 and 11 0xff, and the last four
        // the IPv4 address in network order, giving ::ffff:127.0.0.1.
        if (IN6_IS_ADDR_UNSPECIFIED(&reinterpret_cast<const sockaddr_in6*>(&local)->sin6_addr)) {
            address.sin6_addr = in6addr_any;
            address.sin6_addr.s6_addr[10] = address.sin6_addr.s6_addr[11] = 0xff;
            const std::uint32_t loopback = htonl(INADDR_LOOPBACK);
            std::memcpy(&address.sin6_addr.s6_addr[12], &loopback, sizeof loopback);
        }
        return call(reinterpret_cast<const sockaddr*>(&address), int(sizeof address));
    }
    // Any family other than AF_INET6 lands here, including the zero family left when getsockname
    // fails on the zero-initialized storage.
    const sockaddr_in address = Loopback(port);
    return call(reinterpret_cast<const sockaddr*>(&address), int(sizeof address));
}

// A socket of the address's family bound to it; dual-stack when it is the
// unspecified IPv6 address.
template <class Address>
std::uintptr_t Bound(int type, int protocol, const Address& address)
{
    // Reading the family through sockaddr works for both address types because sa_family is their
    // common first field.
    const int family = reinterpret_cast<const sockaddr*>(&address)->sa_family;
    const SOCKET handle = ::socket(family, type, protocol);
    if (handle == INVALID_SOCKET)
        return INVALID_SOCKET;
    DWORD v6Only = 0;
    const bool dualStack = family == AF_INET6 && IN6_IS_ADDR_UNSPECIFIED(&reinterpret_cast<const sockaddr_in6*>(&address)->sin6_addr);
    // The option is set only for the dual-stack case and before the bind; a failure of either step
    // closes the handle, so no socket leaks.
    if ((dualStack && ::setsockopt(handle, IPPROTO_IPV6, IPV6_V6ONLY, reinterpret_cast<const char*>(&v6Only), sizeof v6Only) != 0)
        || ::bind(handle, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        ::closesocket(handle);
        return INVALID_SOCKET;
    }
    return handle;
}
}  // namespace

// Asks for Winsock 2.2; the result of the startup is not checked.
Winsock::Winsock()
{
    WSADATA data;
    ::WSAStartup(MAKEWORD(2, 2), &data);
}
Winsock::~Winsock() { ::WSACleanup(); }

Socket Socket::BoundUdp(std::uint16_t port) { return Socket(Bound(SOCK_DGRAM, IPPROTO_UDP, Loopback(port))); }
Socket Socket::BoundTcp(std::uint16_t port) { return Socket(Bound(SOCK_STREAM, IPPROTO_TCP, Loopback(port))); }
Socket Socket::BoundUdp6(Ipv6Bind address, std::uint16_t port)
{
    return Socket(Bound(SOCK_DGRAM, IPPROTO_UDP, Ipv6(address, port)));
}
Socket Socket::BoundTcp6(Ipv6Bind address, std::uint16_t port)
{
    return Socket(Bound(SOCK_STREAM, IPPROTO_TCP, Ipv6(address, port)));
}

// A moved-from socket holds INVALID_SOCKET and is not closed twice.
Socket::~Socket()
{
    if (valid())
        ::closesocket(handle_);
}

Socket::Socket(Socket&& other) noexcept : handle_(other.handle_) { other.handle_ = INVALID_SOCKET; }

bool Socket::valid() const { return handle_ != INVALID_SOCKET; }

std::uint16_t Socket::localPort() const
{
    sockaddr_storage address{};
    int length = sizeof address;
    // Returns 0 when the socket has no local name.
    if (::getsockname(handle_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return 0;
    // The port sits at the same place in both families' addresses.
    return ntohs(reinterpret_cast<const sockaddr_in*>(&address)->sin_port);
}

sockaddr_storage Socket::localAddress() const
{
    sockaddr_storage address{};
    int length = sizeof address;
    ::getsockname(handle_, reinterpret_cast<sockaddr*>(&address), &length);
    return address;
}

// The backlog of 4 is enough for the one or two connections a test makes.
bool Socket::listen() { return ::listen(handle_, 4) == 0; }

bool Socket::connectTo(std::uint16_t port)
{
    return ToLoopback(localAddress(), port, [&](const sockaddr* address, int length) {
        return ::connect(handle_, address, length) == 0;
    });
}

// A refused accept gives INVALID_SOCKET, so the returned Socket is simply not valid.
Socket Socket::accept() { return Socket(::accept(handle_, nullptr, nullptr)); }

bool Socket::sendByte()
{
    const char byte = 'q';
    return ::send(handle_, &byte, 1, 0) == 1;
}

bool Socket::receiveByte()
{
    char byte = 0;
    return ::recv(handle_, &byte, 1, 0) == 1;
}

bool Socket::echoToItself()
{
    const char byte = 'q';
    // The datagram goes to the socket's own port, so the blocking receiveByte that follows only
    // returns once that byte has come back.
    return ToLoopback(localAddress(), localPort(), [&](const sockaddr* address, int length) {
        return ::sendto(handle_, &byte, 1, 0, address, length) == 1;
    }) && receiveByte();
}

}  // namespace winsys
