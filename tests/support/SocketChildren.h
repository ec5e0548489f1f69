#pragma once
// Child processes and sockets for the real-system socket table tests. A child
// runs a setup, then carries out the test's commands one at a time until the
// test lets it go. It keeps none of the test's descriptors but the ones it is
// told to keep, so it holds exactly the sockets a test gives it.

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <thread>
#include <vector>

#include "platform/linux/UniqueFd.h"

namespace sockettest {

using platform::linuxos::UniqueFd;

class Child {
public:
    // setup and command run in the child; false from either ends it.
    explicit Child(std::function<bool()> setup, std::function<bool()> command = {},
                   std::vector<int> keep = {})
    {
        int toChild[2], fromChild[2];
        if (::pipe2(toChild, O_CLOEXEC) != 0 || ::pipe2(fromChild, O_CLOEXEC) != 0)
            return;
        pid_ = ::fork();
        if (pid_ == 0) {
            keep.insert(keep.end(), {toChild[0], fromChild[1]});
            closeAllBut(keep);
            Serve(toChild[0], fromChild[1], setup, command);
        }
        ::close(toChild[0]);
        ::close(fromChild[1]);
        commands_ = UniqueFd(toChild[1]);
        replies_ = UniqueFd(fromChild[0]);
        ready_ = pid_ > 0 && awaitReply();
    }
    ~Child() { Exit(); }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    pid_t pid() const { return pid_; }
    bool ready() const { return ready_; }

    // Runs the command in the child; true once it has done so.
    bool Command()
    {
        const char go = 'c';
        return ready_ && ::write(commands_.get(), &go, 1) == 1 && awaitReply();
    }

    // Waits (bounded) for the child to end by itself or by another's hand and
    // reaps it; true when a signal of that number ended it.
    bool EndedBySignal(int signal, std::chrono::milliseconds timeout = std::chrono::seconds(5))
    {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        int status = 0;
        while (pid_ > 0 && std::chrono::steady_clock::now() < deadline) {
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                ready_ = false;
                return WIFSIGNALED(status) && WTERMSIG(status) == signal;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }

    // Lets the child go and reaps it (bounded; a child that hangs is killed).
    void Exit()
    {
        if (pid_ <= 0)
            return;
        commands_ = UniqueFd();
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (::waitpid(pid_, nullptr, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > deadline) {
                ::kill(pid_, SIGKILL);  // our own unreaped child
                ::waitpid(pid_, nullptr, 0);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        pid_ = -1;
        ready_ = false;
    }

private:
    static void closeAllBut(std::vector<int> keep)
    {
        std::sort(keep.begin(), keep.end());
        unsigned from = 3;
        for (const int fd : keep) {
            if (static_cast<unsigned>(fd) > from)
                ::close_range(from, static_cast<unsigned>(fd) - 1, 0);
            from = std::max(from, static_cast<unsigned>(fd) + 1);
        }
        ::close_range(from, ~0u, 0);
    }

    [[noreturn]] static void Serve(int commands, int replies, const std::function<bool()>& setup,
                                   const std::function<bool()>& command)
    {
        const char done = 'd';
        if (!setup() || ::write(replies, &done, 1) != 1)
            ::_exit(1);
        char go;
        while (::read(commands, &go, 1) == 1)
            if (!command || !command() || ::write(replies, &done, 1) != 1)
                ::_exit(1);
        ::_exit(0);
    }

    bool awaitReply()
    {
        pollfd reply{replies_.get(), POLLIN, 0};
        char done = 0;
        return ::poll(&reply, 1, 10000) == 1 && ::read(replies_.get(), &done, 1) == 1 && done == 'd';
    }

    pid_t pid_ = -1;
    bool ready_ = false;
    UniqueFd commands_, replies_;
};

inline sockaddr_in Ipv4Address(const char* text, std::uint16_t port)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    ::inet_pton(AF_INET, text, &address.sin_addr);
    return address;
}

inline std::uint16_t LocalPort(int socket)
{
    sockaddr_storage address{};
    socklen_t size = sizeof address;
    ::getsockname(socket, reinterpret_cast<sockaddr*>(&address), &size);
    return ntohs(address.ss_family == AF_INET6 ? reinterpret_cast<sockaddr_in6&>(address).sin6_port
                                               : reinterpret_cast<sockaddr_in&>(address).sin_port);
}

// A socket of the type bound to the address (port 0: one the system picks);
// closed when it cannot be bound.
inline UniqueFd BoundIpv4(int type, const char* address, std::uint16_t port = 0)
{
    UniqueFd socket(::socket(AF_INET, type | SOCK_CLOEXEC, 0));
    const sockaddr_in where = Ipv4Address(address, port);
    if (socket && ::bind(socket.get(), reinterpret_cast<const sockaddr*>(&where), sizeof where) != 0)
        return UniqueFd();
    return socket;
}

inline UniqueFd Listener(const char* address = "127.0.0.1", std::uint16_t port = 0)
{
    UniqueFd socket = BoundIpv4(SOCK_STREAM, address, port);
    if (socket && ::listen(socket.get(), 64) != 0)
        return UniqueFd();
    return socket;
}

inline UniqueFd ConnectedTo(std::uint16_t port, const char* address = "127.0.0.1")
{
    UniqueFd socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    const sockaddr_in where = Ipv4Address(address, port);
    if (socket && ::connect(socket.get(), reinterpret_cast<const sockaddr*>(&where), sizeof where) != 0)
        return UniqueFd();
    return socket;
}

}  // namespace sockettest
