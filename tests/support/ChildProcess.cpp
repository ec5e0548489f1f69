/*
 * Runs a setup function in a forked child and keeps that child paused until the test ends it. The
 * child reports setup's outcome as one byte over a pipe, and the constructor blocks reading it.
 * waitKilledBy polls for the child's exit, and the destructor kills and reaps the child unless
 * waitKilledBy already did.
 */
#include "ChildProcess.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

namespace fixture {

ChildProcess::ChildProcess(const std::function<bool()>& setup)
{
    int ready[2];
    if (::pipe(ready) != 0)
        return;
    pid_ = ::fork();
    if (pid_ == 0) {
        ::close(ready[0]);
        const char answer = setup() ? '1' : '0';
        (void)::write(ready[1], &answer, 1);
        if (answer == '0')
            ::_exit(1);
        for (;;)
            ::pause();
    }
    ::close(ready[1]);
    char answer = '0';
    // The parent closed its write end first, so a child that dies before writing gives end-of-file
    // here instead of a hang.
    ready_ = pid_ > 0 && ::read(ready[0], &answer, 1) == 1 && answer == '1';
    ::close(ready[0]);
}

ChildProcess::~ChildProcess()
{
    if (pid_ <= 0 || reaped_)
        return;
    ::kill(pid_, SIGKILL);  // our own, unreaped child: its id cannot have been reused
    ::waitpid(pid_, nullptr, 0);
}

bool ChildProcess::waitKilledBy(int signal, int timeoutMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < deadline) {
        int status = 0;
        const pid_t done = ::waitpid(pid_, &status, WNOHANG);
        if (done == pid_) {
            // Marks the child as reaped so the destructor neither signals nor waits on it again.
            reaped_ = true;
            return WIFSIGNALED(status) && WTERMSIG(status) == signal;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

}  // namespace fixture
