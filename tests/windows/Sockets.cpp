#include "Sockets.h"

#include <winsock2.h>

namespace winsys {

namespace {
sockaddr_in Loopback(std::uint16_t port)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    return address;
}

std::uintptr_t Bound(int type, int protocol, std::uint16_t port)
{
    const SOCKET handle = ::socket(AF_INET, type, protocol);
    if (handle == INVALID_SOCKET)
        return INVALID_SOCKET;
    const sockaddr_in address = Loopback(port);
    if (::bind(handle, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        ::closesocket(handle);
        return INVALID_SOCKET;
    }
    return handle;
}
}  // namespace

Winsock::Winsock()
{
    WSADATA data;
    ::WSAStartup(MAKEWORD(2, 2), &data);
}
Winsock::~Winsock() { ::WSACleanup(); }

Socket Socket::BoundUdp(std::uint16_t port) { return Socket(Bound(SOCK_DGRAM, IPPROTO_UDP, port)); }
Socket Socket::BoundTcp(std::uint16_t port) { return Socket(Bound(SOCK_STREAM, IPPROTO_TCP, port)); }

Socket::~Socket()
{
    if (valid())
        ::closesocket(handle_);
}

Socket::Socket(Socket&& other) noexcept : handle_(other.handle_) { other.handle_ = INVALID_SOCKET; }

bool Socket::valid() const { return handle_ != INVALID_SOCKET; }

std::uint16_t Socket::localPort() const
{
    sockaddr_in address{};
    int length = sizeof address;
    if (::getsockname(handle_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return 0;
    return ntohs(address.sin_port);
}

bool Socket::listen() { return ::listen(handle_, 4) == 0; }

bool Socket::connectTo(std::uint16_t port)
{
    const sockaddr_in address = Loopback(port);
    return ::connect(handle_, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
}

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
    const sockaddr_in self = Loopback(localPort());
    const char byte = 'q';
    return ::sendto(handle_, &byte, 1, 0, reinterpret_cast<const sockaddr*>(&self), sizeof self) == 1
        && receiveByte();
}

}  // namespace winsys
