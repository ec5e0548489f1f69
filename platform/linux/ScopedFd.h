#pragma once
// Owns a file descriptor and closes it on every way out of its scope.

#include <unistd.h>

#include <utility>

namespace platform::linuxos {

class ScopedFd {
public:
    ScopedFd() = default;
    explicit ScopedFd(int fd) : fd_(fd) {}
    ~ScopedFd()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    ScopedFd(ScopedFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    ScopedFd& operator=(ScopedFd&& other) noexcept
    {
        ScopedFd(std::move(other)).swap(*this);
        return *this;
    }

    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }

private:
    void swap(ScopedFd& other) noexcept { std::swap(fd_, other.fd_); }
    int fd_ = -1;
};

}  // namespace platform::linuxos
