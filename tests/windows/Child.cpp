/*
 * Starts a helper process and passes it the value of an inheritable event handle as its first
 * argument; the helper sets that event once ready. The test can then wait on the event or on the
 * process, or end the process, and the destructor terminates whatever still runs. The free
 * functions serve the child side and report the running program's folder, id and any Wine version.
 */
#include "Child.h"

#include <windows.h>

#include <string>

namespace winsys {

namespace {
// Copies each UTF-16 code unit into a wchar_t, which is 16 bits on Windows, so the text passes
// through unchanged.
std::wstring Wide(const std::u16string& text) { return std::wstring(text.begin(), text.end()); }
std::u16string Utf16(const std::wstring& text) { return std::u16string(text.begin(), text.end()); }

// Long enough for any start under Wine; only a hung child ever reaches it.
constexpr DWORD PatienceMs = 60000;
}  // namespace

Child::Child(const std::u16string& program, const std::u16string& arguments)
{
    // The event is manual-reset, starts unset and is inheritable, so the same handle value is
    // valid in the child because CreateProcessW below is told to inherit handles.
    SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
    ready_ = ::CreateEventW(&inheritable, TRUE, FALSE, nullptr);
    if (ready_ == nullptr)
        return;
    const std::wstring handleText = std::to_wstring(reinterpret_cast<std::uintptr_t>(ready_));
    std::wstring commandLine = L"\"" + Wide(program) + L"\" " + handleText + L" " + Wide(arguments);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    if (!::CreateProcessW(Wide(program).c_str(), commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                          &startup, &info))
        return;
    ::CloseHandle(info.hThread);
    process_ = info.hProcess;
    pid_ = info.dwProcessId;
    firstThreadId_ = info.dwThreadId;
}

Child::~Child()
{
    if (process_ != nullptr) {
        // The zero timeout only asks whether the child still runs; the wait after terminating
        // makes sure it has ended before its handle is closed.
        if (::WaitForSingleObject(process_, 0) == WAIT_TIMEOUT) {
            ::TerminateProcess(process_, 1);
            ::WaitForSingleObject(process_, PatienceMs);
        }
        ::CloseHandle(process_);
    }
    if (ready_ != nullptr)
        ::CloseHandle(ready_);
}

bool Child::waitUntilReady()
{
    if (!started())
        return false;
    // Order matters: when waiting for any one object, the lowest signalled index wins. A child
    // that signalled and then ended still counts as ready, while one that ended first gives
    // WAIT_OBJECT_0 + 1 and so false.
    HANDLE both[] = {ready_, process_};
    return ::WaitForMultipleObjects(2, both, FALSE, PatienceMs) == WAIT_OBJECT_0;
}

bool Child::waitForEnd() { return started() && ::WaitForSingleObject(process_, PatienceMs) == WAIT_OBJECT_0; }

bool Child::hasEnded() const { return started() && ::WaitForSingleObject(process_, 0) == WAIT_OBJECT_0; }

bool Child::end() { return started() && ::TerminateProcess(process_, 1) && waitForEnd(); }

std::uint32_t Child::exitCode() const
{
    DWORD code = STILL_ACTIVE;
    ::GetExitCodeProcess(process_, &code);
    return code;
}


TemporaryCopy::TemporaryCopy(const std::u16string& file, const std::u16string& folderName)
{
    std::wstring temporary(MAX_PATH + 1, L'\0');
    temporary.resize(::GetTempPathW(static_cast<DWORD>(temporary.size()), temporary.data()));
    folder_ = Utf16(temporary) + folderName + u"\\";
    // Keeps the name after the last backslash; with no backslash, rfind gives npos, which plus one
    // wraps to 0 and keeps the whole name.
    path_ = folder_ + file.substr(file.rfind(u'\\') + 1);
    // False when the folder already exists or the copy fails; TRUE makes CopyFileW refuse to
    // overwrite.
    made_ = ::CreateDirectoryW(Wide(folder_).c_str(), nullptr) && ::CopyFileW(Wide(file).c_str(), Wide(path_).c_str(), TRUE);
}

TemporaryCopy::~TemporaryCopy()
{
    ::DeleteFileW(Wide(path_).c_str());
    ::RemoveDirectoryW(Wide(folder_).c_str());
}

void SignalReady(std::uintptr_t event) { ::SetEvent(reinterpret_cast<HANDLE>(event)); }

void SleepUntilEnded()
{
    for (;;)
        ::Sleep(INFINITE);
}

std::u16string OwnFolder()
{
    std::wstring path(32768, L'\0');
    path.resize(::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size())));
    path.resize(path.rfind(L'\\') + 1);
    return Utf16(path);
}

std::uint32_t OwnProcessId() { return ::GetCurrentProcessId(); }

std::string WineVersion()
{
    using VersionCall = const char* (*)();
    const auto call = reinterpret_cast<VersionCall>(
        reinterpret_cast<void*>(::GetProcAddress(::GetModuleHandleA("ntdll.dll"), "wine_get_version")));
    return call != nullptr ? call() : std::string();
}

}  // namespace winsys
