// The child program of the real-system tests on Windows. Its first argument
// is an inherited event that it sets once it holds what it was asked for:
//   udp PORT         a UDP socket on 127.0.0.1:PORT that has echoed one
//                    datagram to itself, held until it is ended
//   tcp-listen PORT  a listening TCP socket on 127.0.0.1:PORT, held the same way
//   tcp-client PORT  a TCP connection from 127.0.0.1:PORT to a listener of its
//                    own that has carried one byte, held the same way
//   udp6-any PORT    a dual-stack UDP socket on [::]:PORT, held as the first
//   churn ROUNDS     opens and closes sockets for ROUNDS rounds (8 UDP sockets
//                    and 8 TCP listeners on ports the system picks, each
//                    round), so that the socket tables keep changing; then
//                    waits to be ended
//   own-path PATH    exits 0 when the layer reports PATH as its own file and
//                    the file test finds a file there, 2 or 3 otherwise

#include <cstdint>
#include <cwchar>
#include <string>
#include <vector>

#include "Child.h"
#include "Sockets.h"
#include "platform/WinApi.h"

namespace {

int HoldUntilEnded(std::uintptr_t ready, const winsys::Socket& socket)
{
    if (!socket.valid())
        return 4;
    winsys::SignalReady(ready);
    winsys::SleepUntilEnded();
}

// Under Wine the owner of a listening TCP socket shows as 0, that of a
// connection that has carried data as its process.
int HoldConnection(std::uintptr_t ready, std::uint16_t port)
{
    winsys::Socket listener = winsys::Socket::BoundTcp(0);
    winsys::Socket client = winsys::Socket::BoundTcp(port);
    if (!listener.listen() || !client.connectTo(listener.localPort()))
        return 4;
    winsys::Socket accepted = listener.accept();
    if (!client.sendByte() || !accepted.receiveByte())
        return 4;
    return HoldUntilEnded(ready, client);
}

int CheckOwnPath(std::uintptr_t ready, const wchar_t* expected)
{
    winsys::SignalReady(ready);
    std::u16string path(32768, u'\0');
    path.resize(platform::GetModuleFileNameW(nullptr, path.data(), static_cast<platform::DWORD>(path.size())));
    if (path != reinterpret_cast<const char16_t*>(expected))
        return 2;
    const platform::DWORD attributes = platform::GetFileAttributesW(path.c_str());
    const bool isFile = attributes != platform::INVALID_FILE_ATTRIBUTES
        && (attributes & platform::FILE_ATTRIBUTE_DIRECTORY) == 0;
    return isFile ? 0 : 3;
}

int Churn(std::uintptr_t ready, unsigned long rounds)
{
    winsys::SignalReady(ready);
    for (unsigned long round = 0; round < rounds; ++round) {
        std::vector<winsys::Socket> sockets;
        for (int i = 0; i < 8; ++i) {
            sockets.push_back(winsys::Socket::BoundUdp(0));
            sockets.push_back(winsys::Socket::BoundTcp(0));
            sockets.back().listen();
        }
    }
    winsys::SleepUntilEnded();
}

}  // namespace

int wmain(int argc, wchar_t** argv)
{
    if (argc != 4)
        return 1;
    const std::uintptr_t ready = std::wcstoull(argv[1], nullptr, 10);
    const std::wstring mode = argv[2];
    const unsigned long number = std::wcstoul(argv[3], nullptr, 10);
    const auto port = static_cast<std::uint16_t>(number);
    winsys::Winsock winsock;
    if (mode == L"udp") {
        winsys::Socket socket = winsys::Socket::BoundUdp(port);
        return socket.echoToItself() ? HoldUntilEnded(ready, socket) : 4;
    }
    if (mode == L"tcp-listen") {
        winsys::Socket listener = winsys::Socket::BoundTcp(port);
        return listener.listen() ? HoldUntilEnded(ready, listener) : 4;
    }
    if (mode == L"tcp-client")
        return HoldConnection(ready, port);
    if (mode == L"udp6-any") {
        winsys::Socket socket = winsys::Socket::BoundUdp6(winsys::Ipv6Bind::DualStackAny, port);
        return socket.echoToItself() ? HoldUntilEnded(ready, socket) : 4;
    }
    if (mode == L"churn")
        return Churn(ready, number);
    if (mode == L"own-path")
        return CheckOwnPath(ready, argv[3]);
    return 1;
}
