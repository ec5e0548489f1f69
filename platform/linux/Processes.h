#pragma once
// Processes by id: opening (a pidfd, so a handle keeps naming the process it
// was opened for), program paths, termination.

#include <cstddef>

#include "../WinTypes.h"

namespace platform::linuxos {

class Processes {
public:
    HANDLE Open(DWORD desiredAccess, BOOL inheritHandle, DWORD processId);
    BOOL Close(HANDLE handle);
    BOOL Terminate(HANDLE process, UINT exitCode);
    BOOL QueryImageName(HANDLE process, DWORD flags, WCHAR* exeName, DWORD* size);
    DWORD MainModuleFileName(HANDLE process, HMODULE module, WCHAR* fileName, DWORD size);
    DWORD OwnFileName(HMODULE module, char* fileName, DWORD size);
    std::size_t OpenHandleCount() const;
};

}  // namespace platform::linuxos
