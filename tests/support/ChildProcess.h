#pragma once
// A child process of the test that runs a function and then waits to be
// ended. Whatever the test leaves running is killed and reaped on destruction;
// only this test's own children are ever signalled here.

#include <sys/types.h>

#include <functional>

namespace fixture {

class ChildProcess {
public:
    // Runs setup in a forked child; the constructor returns once setup is
    // done. A setup that returns false makes the child exit instead (ok() false).
    explicit ChildProcess(const std::function<bool()>& setup);
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    pid_t pid() const { return pid_; }
    bool ok() const { return ready_; }

    // Waits (bounded) for the child to end; true when it was killed by signal.
    bool waitKilledBy(int signal, int timeoutMs = 5000);

private:
    pid_t pid_ = -1;
    bool ready_ = false;
    bool reaped_ = false;
};

}  // namespace fixture
