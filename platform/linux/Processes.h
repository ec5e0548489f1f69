#pragma once
// Processes by id: opening (a pidfd, so a handle keeps naming the process it
// was opened for), program paths, termination. An id that a socket table has
// bound (ProcessBindings.h) opens only the process it was bound to. What a
// process that is not root may not do itself, read another account's program
// path or end its process, goes through the privileged helper when one is
// given (HelperClient.h).

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>

#include "../WinTypes.h"
#include "ProcessBindings.h"
#include "UniqueFd.h"

namespace platform::linuxos {

class HelperClient;

class Processes {
public:
    explicit Processes(ProcessBindings& bindings, HelperClient* helper = nullptr)
        : bindings_(bindings), helper_(helper)
    {
    }

    HANDLE Open(DWORD desiredAccess, BOOL inheritHandle, DWORD processId);
    BOOL Close(HANDLE handle);
    BOOL Terminate(HANDLE process, UINT exitCode);
    DWORD WaitForEnd(HANDLE process, DWORD milliseconds) const;
    BOOL QueryImageName(HANDLE process, DWORD flags, WCHAR* exeName, DWORD* size);
    // The program path of a process opened for a limited query, whatever its
    // length; false with the last error set.
    bool ImagePath(HANDLE process, std::u16string& path) const;
    DWORD MainModuleFileName(HANDLE process, HMODULE module, WCHAR* fileName, DWORD size);
    DWORD OwnFileName(HMODULE module, char* fileName, DWORD size);
    std::size_t OpenHandleCount() const;

private:
    struct ProcessFiles {
        UniqueFd pidfd;    // the process itself: signals and whether it has ended
        UniqueFd procDir;  // its /proc directory, bound to the same process
        std::uint64_t identity = 0;  // taken when its id was bound, else 0
        DWORD pid = 0;
    };
    struct OpenedProcess {
        std::shared_ptr<const ProcessFiles> files;
        DWORD access;  // the rights it was opened with
        bool endedByHelper = false;  // ended when it was opened, see Open
    };

    // The files of a running process by id; null with the last error set.
    std::shared_ptr<const ProcessFiles> FilesOf(DWORD processId, int& probe);
    std::shared_ptr<const ProcessFiles> OpenFiles(DWORD processId, int& probe) const;

    // The process behind a handle opened with all of the rights asked; null,
    // with the last error set, for an unknown handle or a missing right.
    const OpenedProcess* Granted(HANDLE handle, DWORD rights) const;
    // The program path of an opened process; false with the last error set.
    bool ProgramPath(const OpenedProcess& process, std::u16string& path) const;
    // Whether the helper ended the process, which this one may not signal.
    bool EndedByHelper(const ProcessFiles& files) const;

    // Whether the id still names the process a table bound it to, if any,
    // and that one alone.
    bool StillBound(DWORD processId, const ProcessFiles& files) const;

    ProcessBindings& bindings_;
    HelperClient* helper_;
    std::map<HANDLE, OpenedProcess> handles_;
    // The rows of a table open their holders one after the other, most of
    // them many times: the files of bound ids are kept from one open to the
    // next, until the next table call (or while the process lives, if
    // sooner), RecentLimit of them at the most.
    static constexpr std::size_t RecentLimit = 64;
    std::unordered_map<DWORD, std::shared_ptr<const ProcessFiles>> recent_;
    std::uint64_t recentTableCall_ = 0;
    std::uintptr_t nextHandle_ = 0x1000;  // handle values are never given out twice
};

}  // namespace platform::linuxos
