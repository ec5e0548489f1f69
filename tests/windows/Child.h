#pragma once
// A child program started by a real-system test on Windows: the test's own
// helper (win_child.cpp), which signals an inherited event once it holds what
// it was asked to hold. Whatever the test has not ended is ended on the way
// out, so that no child outlives its test.

#include <cstdint>
#include <string>

namespace winsys {

class Child {
public:
    // Runs program with the arguments after the event's handle.
    Child(const std::u16string& program, const std::u16string& arguments);
    ~Child();
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    bool started() const { return process_ != nullptr; }
    std::uint32_t pid() const { return pid_; }
    std::uint32_t firstThreadId() const { return firstThreadId_; }
    bool waitUntilReady();  // false when the child ended or never signalled
    bool waitForEnd();
    bool hasEnded() const;  // now, without waiting
    // Ends the child through the test's own handle, which stays open: the
    // ended process and its id stay known to the system until the end of
    // this object.
    bool end();
    std::uint32_t exitCode() const;

private:
    void* process_ = nullptr;
    void* ready_ = nullptr;
    std::uint32_t pid_ = 0;
    std::uint32_t firstThreadId_ = 0;
};

// A copy of a file in a new folder under the system's temporary folder; the
// copy and the folder are removed again at the end of its scope.
class TemporaryCopy {
public:
    TemporaryCopy(const std::u16string& file, const std::u16string& folderName);
    ~TemporaryCopy();
    TemporaryCopy(const TemporaryCopy&) = delete;
    TemporaryCopy& operator=(const TemporaryCopy&) = delete;

    bool made() const { return made_; }
    const std::u16string& path() const { return path_; }

private:
    std::u16string folder_, path_;
    bool made_ = false;
};

// The child's side: sets the event it inherited, then waits to be ended.
void SignalReady(std::uintptr_t event);
[[noreturn]] void SleepUntilEnded();

// The folder of the running program, with its closing backslash.
std::u16string OwnFolder();

std::uint32_t OwnProcessId();

// The value of ntdll's wine_get_version, or empty on Windows itself.
std::string WineVersion();

}  // namespace winsys
