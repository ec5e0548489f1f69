#pragma once
// Owns a process handle and closes it on every way out of its scope.

#include "WinApi.h"

namespace platform {

class UniqueHandle {
public:
    explicit UniqueHandle(HANDLE handle) : handle_(handle) {}
    ~UniqueHandle()
    {
        if (handle_ != nullptr)
            CloseHandle(handle_);  // nothing to do about a refused close
    }
    UniqueHandle(const UniqueHandle&) = delete;
    UniqueHandle& operator=(const UniqueHandle&) = delete;

    HANDLE get() const { return handle_; }
    explicit operator bool() const { return handle_ != nullptr; }

private:
    HANDLE handle_;
};

}  // namespace platform
