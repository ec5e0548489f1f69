#pragma once
// A program that a test against the real system starts as its own child. The
// child's input is a pipe held by this object, so the helper programs live
// until it is closed. At destruction the input is closed, and a child that
// has not ended a second later is killed through its pidfd (a descriptor that
// can name no other process); then it is reaped. Nothing else is signalled.

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <optional>
#include <string>
#include <vector>

#include "platform/linux/Pidfd.h"
#include "platform/linux/UniqueFd.h"

namespace realsys {

using platform::linuxos::UniqueFd;

class SpawnedProgram {
public:
    explicit SpawnedProgram(const std::string& program, const std::vector<std::string>& args = {})
    {
        int input[2], output[2];
        if (pipe2(input, O_CLOEXEC) != 0)
            return;
        input_ = UniqueFd(input[1]);
        const UniqueFd childInput(input[0]);
        if (pipe2(output, O_CLOEXEC) != 0)
            return;
        output_ = UniqueFd(output[0]);
        const UniqueFd childOutput(output[1]);

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, childInput.get(), STDIN_FILENO);
        posix_spawn_file_actions_adddup2(&actions, childOutput.get(), STDOUT_FILENO);
        std::vector<char*> argv{const_cast<char*>(program.c_str())};
        for (const std::string& arg : args)
            argv.push_back(const_cast<char*>(arg.c_str()));
        argv.push_back(nullptr);
        pid_t child = -1;
        const int error = posix_spawn(&child, program.c_str(), &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        if (error != 0)
            return;
        pid_ = child;
        pidfd_ = UniqueFd(pidfd_open(child, 0));  // ours until reaped, so it is this child
    }

    ~SpawnedProgram()
    {
        if (pid_ <= 0 || reaped_)
            return;
        closeInput();
        if (!waitForEnd(1000))
            pidfd_send_signal(pidfd_.get(), SIGKILL, nullptr, 0);
        waitpid(pid_, nullptr, 0);
    }

    SpawnedProgram(const SpawnedProgram&) = delete;
    SpawnedProgram& operator=(const SpawnedProgram&) = delete;

    bool started() const { return pid_ > 0 && pidfd_; }
    pid_t pid() const { return pid_; }

    // The first line the program writes, without its line end; nullopt when
    // none comes in time.
    std::optional<std::string> readLine(int timeoutMs = 5000)
    {
        std::string line;
        char byte;
        pollfd readable{output_.get(), POLLIN, 0};
        while (poll(&readable, 1, timeoutMs) == 1 && read(output_.get(), &byte, 1) == 1) {
            if (byte == '\n')
                return line;
            line.push_back(byte);
        }
        return std::nullopt;
    }

    // Asks a helper program to end by itself.
    void closeInput() { input_ = UniqueFd(); }

    // Whether the child has ended (it stays a zombie until reaped).
    bool waitForEnd(int timeoutMs = 5000) const
    {
        pollfd ended{pidfd_.get(), POLLIN, 0};
        return poll(&ended, 1, timeoutMs) == 1;
    }

    // The wait status, once the child has ended in time.
    std::optional<int> reap(int timeoutMs = 5000)
    {
        int status = 0;
        if (reaped_ || !waitForEnd(timeoutMs) || waitpid(pid_, &status, 0) != pid_)
            return std::nullopt;
        reaped_ = true;
        return status;
    }

private:
    pid_t pid_ = -1;
    UniqueFd pidfd_, input_, output_;
    bool reaped_ = false;
};

}  // namespace realsys
