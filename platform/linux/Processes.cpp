#include "Processes.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <string_view>

#include "../WinApi.h"
#include "HelperClient.h"
#include "Pidfd.h"
#include "ProcessIdentity.h"
#include "Utf8.h"

namespace platform::linuxos {

namespace {

constexpr DWORD ImageNameRights = PROCESS_QUERY_LIMITED_INFORMATION;
constexpr DWORD ModuleNameRights = PROCESS_QUERY_LIMITED_INFORMATION | PROCESS_VM_READ;
constexpr std::string_view DeletedMark = " (deleted)";

// Only positive ids of a pid_t can name a process; the kernel refuses the
// others (0 is no process, a negative one names a group or every process).
// Ids at or above its pid_max it answers as no such process.
bool CouldNameProcess(DWORD processId)
{
    return processId != 0 && processId <= static_cast<DWORD>(INT_MAX);
}

// The full query right includes the limited one.
DWORD GrantedRights(DWORD desiredAccess)
{
    return (desiredAccess & PROCESS_QUERY_INFORMATION) != 0
        ? desiredAccess | PROCESS_QUERY_LIMITED_INFORMATION
        : desiredAccess;
}

DWORD OpenError(int error)
{
    switch (error) {
    case EMFILE:
    case ENFILE:
    case ENOMEM:
        return ERROR_NOT_ENOUGH_MEMORY;
    default:  // no such process (ESRCH, ENOENT), or a thread that leads no process (EINVAL)
        return ERROR_INVALID_PARAMETER;
    }
}

// 0 while the process exists and the caller may signal it, else the errno:
// EPERM for a process it may not signal, ESRCH for one that has been reaped.
int SignalProbe(const UniqueFd& pidfd)
{
    return ::pidfd_send_signal(pidfd.get(), 0, nullptr, 0) == 0 ? 0 : errno;
}

bool HasEnded(const UniqueFd& pidfd) { return PidfdHasEnded(pidfd.get()); }

// The kernel marks a program file that was removed after the start with
// " (deleted)". A file that really bears that name is the program file
// itself, and keeps it.
void StripDeletedMark(int dirFd, const char* link, std::string& path)
{
    if (!path.ends_with(DeletedMark))
        return;
    struct stat program {};
    struct stat named {};
    const bool genuineName = ::fstatat(dirFd, link, &program, 0) == 0
        && ::stat(path.c_str(), &named) == 0 && program.st_dev == named.st_dev
        && program.st_ino == named.st_ino;
    if (!genuineName)
        path.resize(path.size() - DeletedMark.size());
}

// The program path behind an exe link of /proc; 0 or the errno of reading it.
int ReadExeLink(int dirFd, const char* link, std::string& path)
{
    // A link that fills the buffer may have been cut: read it again with more room.
    for (std::size_t room = PATH_MAX;; room *= 2) {
        path.resize(room);
        const ssize_t length = ::readlinkat(dirFd, link, path.data(), room);
        if (length < 0)
            return errno;
        if (static_cast<std::size_t>(length) < room) {
            path.resize(static_cast<std::size_t>(length));
            StripDeletedMark(dirFd, link, path);
            return 0;
        }
    }
}

// Why the program path of an opened process could not be read.
DWORD PathError(int error, const UniqueFd& pidfd)
{
    if (HasEnded(pidfd))
        return ERROR_INVALID_PARAMETER;
    switch (error) {
    case EACCES:
    case EPERM:
        return ERROR_ACCESS_DENIED;
    case ENOMEM:
        return ERROR_NOT_ENOUGH_MEMORY;
    default:  // a living process without a program file: a kernel thread
        return ERROR_GEN_FAILURE;
    }
}

}  // namespace

HANDLE Processes::Open(DWORD desiredAccess, BOOL /*inheritHandle*/, DWORD processId)
{
    // This layer starts no processes, so no handle is ever inherited: the
    // descriptors stay close-on-exec.
    if (!CouldNameProcess(processId)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    int probe = -1;  // not asked yet
    std::shared_ptr<const ProcessFiles> files = FilesOf(processId, probe);
    if (files == nullptr)
        return nullptr;
    if (!StillBound(processId, *files)) {
        if ((desiredAccess & PROCESS_TERMINATE) != 0)
            bindings_.CloseRefused(processId);
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    bool endedByHelper = false;
    if ((desiredAccess & PROCESS_TERMINATE) != 0) {
        if (probe < 0)
            probe = SignalProbe(files->pidfd);
        // The helper's end call asks the person to authenticate, and a
        // refusal must read as a refused open: so another account's process
        // is ended here, and its handle's termination only reports it.
        endedByHelper = probe == EPERM && EndedByHelper(*files);
        if (probe != 0 && !endedByHelper) {
            SetLastError(probe == ESRCH ? ERROR_INVALID_PARAMETER : ERROR_ACCESS_DENIED);
            return nullptr;
        }
    }
    const auto handle = reinterpret_cast<HANDLE>(nextHandle_);
    nextHandle_ += 4;
    handles_.emplace(handle, OpenedProcess{std::move(files), GrantedRights(desiredAccess), endedByHelper});
    return handle;
}

std::shared_ptr<const Processes::ProcessFiles> Processes::FilesOf(DWORD processId, int& probe)
{
    if (recentTableCall_ != bindings_.tableCall()) {
        recent_.clear();
        recentTableCall_ = bindings_.tableCall();
    }
    // A kept process that has not ended is still the one its id names.
    if (const auto kept = recent_.find(processId); kept != recent_.end()) {
        if (!HasEnded(kept->second->pidfd))
            return kept->second;
        recent_.erase(kept);
    }
    std::shared_ptr<const ProcessFiles> files = OpenFiles(processId, probe);
    if (files != nullptr && files->identity != 0 && recent_.size() < RecentLimit)
        recent_.emplace(processId, files);
    return files;
}

std::shared_ptr<const Processes::ProcessFiles> Processes::OpenFiles(DWORD processId, int& probe) const
{
    const auto pid = static_cast<pid_t>(processId);
    auto files = std::make_shared<ProcessFiles>();
    files->pidfd = UniqueFd(::pidfd_open(pid, 0));
    if (!files->pidfd) {
        SetLastError(OpenError(errno));
        return nullptr;
    }
    const std::string procPath = "/proc/" + std::to_string(pid);
    files->procDir = UniqueFd(::open(procPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!files->procDir) {
        SetLastError(OpenError(errno));
        return nullptr;
    }
    // The directory is the opened process's own only if that process still
    // existed after the directory was opened: an id is not given out again
    // before its process has been reaped.
    probe = SignalProbe(files->pidfd);
    if (probe == ESRCH) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    if (bindings_.BoundIdentity(processId))
        files->identity = IdentityOf(files->pidfd.get(), files->procDir.get(), "stat");
    files->pid = processId;
    return files;
}

bool Processes::EndedByHelper(const ProcessFiles& files) const
{
    if (helper_ == nullptr)
        return false;
    const std::uint64_t identity = files.identity != 0
        ? files.identity
        : IdentityOf(files.pidfd.get(), files.procDir.get(), "stat");
    return identity != 0 && helper_->EndProcess(files.pid, identity);
}

bool Processes::StillBound(DWORD processId, const ProcessFiles& files) const
{
    // A bound process that has ended is gone for its rows even before it is
    // reaped, an id given to another process names someone else, and one
    // that the rows name for two processes names neither.
    const auto bound = bindings_.BoundIdentity(processId);
    return !bound || (!bindings_.NamedForTwo(processId) && !HasEnded(files.pidfd) && files.identity == *bound);
}

BOOL Processes::Close(HANDLE handle)
{
    if (handles_.erase(handle) == 0) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    return TRUE;
}

const Processes::OpenedProcess* Processes::Granted(HANDLE handle, DWORD rights) const
{
    const auto found = handles_.find(handle);
    if (found == handles_.end()) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    if ((found->second.access & rights) != rights) {
        SetLastError(ERROR_ACCESS_DENIED);
        return nullptr;
    }
    return &found->second;
}

BOOL Processes::Terminate(HANDLE process, UINT /*exitCode*/)
{
    // No one can set another process's exit status on Linux: the process
    // ends as killed by SIGKILL, whatever code was asked for.
    const OpenedProcess* target = Granted(process, PROCESS_TERMINATE);
    if (target == nullptr)
        return FALSE;
    if (target->endedByHelper)
        return TRUE;
    // A process that has ended, reaped or not, can no longer be ended; the
    // system calls that access denied, as it does a refused signal.
    const UniqueFd& pidfd = target->files->pidfd;
    if (HasEnded(pidfd) || ::pidfd_send_signal(pidfd.get(), SIGKILL, nullptr, 0) != 0) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    return TRUE;
}

DWORD Processes::WaitForEnd(HANDLE process, DWORD milliseconds) const
{
    // The pidfd turns readable once the process has ended, whoever ended it:
    // this process's signal or the helper's.
    const OpenedProcess* target = Granted(process, SYNCHRONIZE);
    if (target == nullptr)
        return WAIT_FAILED;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    for (;;) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd ended{target->files->pidfd.get(), POLLIN, 0};
        const int ready = ::poll(&ended, 1, static_cast<int>(std::clamp<std::int64_t>(left.count(), 0, INT_MAX)));
        if (ready > 0)
            return WAIT_OBJECT_0;
        if (ready == 0)
            return WAIT_TIMEOUT;
        if (errno != EINTR) {
            SetLastError(ERROR_GEN_FAILURE);
            return WAIT_FAILED;
        }
    }
}

bool Processes::ProgramPath(const OpenedProcess& process, std::u16string& path) const
{
    std::string bytes;
    const ProcessFiles& files = *process.files;
    if (const int error = ReadExeLink(files.procDir.get(), "exe", bytes); error != 0) {
        // Another account's program path, as the helper told it with the table.
        const auto told = (error == EACCES || error == EPERM) && helper_ != nullptr && files.identity != 0
            ? helper_->PathOf(files.pid, files.identity)
            : std::nullopt;
        if (told && !told->empty() && !HasEnded(files.pidfd)) {
            path = *told;
            return true;
        }
        SetLastError(PathError(error, files.pidfd));
        return false;
    }
    path = Utf8ToUtf16(bytes);
    return true;
}

bool Processes::ImagePath(HANDLE process, std::u16string& path) const
{
    const OpenedProcess* target = Granted(process, ImageNameRights);
    return target != nullptr && ProgramPath(*target, path);
}

BOOL Processes::QueryImageName(HANDLE process, DWORD flags, WCHAR* exeName, DWORD* size)
{
    // Only the Win32 path form (flags 0) exists here.
    if (flags != 0 || exeName == nullptr || size == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::u16string path;
    if (!ImagePath(process, path))
        return FALSE;
    if (path.size() + 1 > *size) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    std::copy(path.begin(), path.end(), exeName);
    exeName[path.size()] = u'\0';
    *size = static_cast<DWORD>(path.size());
    return TRUE;
}

DWORD Processes::MainModuleFileName(HANDLE process, HMODULE module, WCHAR* fileName, DWORD size)
{
    // Of another process only the main program file is known.
    if (module != nullptr) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return 0;
    }
    if (fileName == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    const OpenedProcess* target = Granted(process, ModuleNameRights);
    std::u16string path;
    if (target == nullptr || !ProgramPath(*target, path))
        return 0;
    if (size == 0) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    // Like the old systems: a path that does not fit is cut, without terminator.
    const std::size_t copied = std::min<std::size_t>(size, path.size());
    std::copy_n(path.begin(), copied, fileName);
    if (copied < size)
        fileName[copied] = u'\0';
    return static_cast<DWORD>(copied);
}

DWORD Processes::OwnFileName(HMODULE module, char* fileName, DWORD size)
{
    // The modules of the binding table are no files of their own.
    if (module != nullptr) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return 0;
    }
    if (fileName == nullptr || size == 0) {
        SetLastError(fileName == nullptr ? ERROR_INVALID_PARAMETER : ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    std::string path;
    if (const int error = ReadExeLink(AT_FDCWD, "/proc/self/exe", path); error != 0) {
        SetLastError(error == EACCES ? ERROR_ACCESS_DENIED : ERROR_GEN_FAILURE);
        return 0;
    }
    const std::size_t copied = std::min<std::size_t>(size - 1, path.size());
    std::memcpy(fileName, path.data(), copied);
    fileName[copied] = '\0';
    if (copied < path.size())
        SetLastError(ERROR_INSUFFICIENT_BUFFER);  // cut, as the system reports it
    return static_cast<DWORD>(copied);
}

std::size_t Processes::OpenHandleCount() const { return handles_.size(); }

}  // namespace platform::linuxos
