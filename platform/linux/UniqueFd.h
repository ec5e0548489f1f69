#pragma once
// Owns a file descriptor and closes it on every way out of its scope.

#include <unistd.h>

#include <utility>

namespace platform::linuxos {

class UniqueFd {
public:
    explicit UniqueFd(int fd = -1) noexcept : fd_(fd) {}
    ~UniqueFd() { reset(); }
    UniqueFd(UniqueFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept
    {
        if (this != &other) {
            reset();
            fd_ = std::exchange(other.fd_, -1);
        }
        return *this;
    }

    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }
    // Gives up ownership: the descriptor stays open for the rest of the process.
    int release() { return std::exchange(fd_, -1); }

private:
    void reset()
    {
        if (fd_ >= 0)
            ::close(fd_);  // nothing to do about a refused close
        fd_ = -1;
    }

    int fd_;
};

}  // namespace platform::linuxos
