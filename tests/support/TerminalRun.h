#pragma once
// A program run on a real terminal: a pty whose other side the test reads
// and types on, as a person at a terminal would. The program is the test's
// own child, optionally under another account, and is killed if the test
// leaves before it has ended.

#include <QByteArray>
#include <QDeadlineTimer>
#include <QString>
#include <QStringList>

#include <grp.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <optional>
#include <vector>

namespace terminaltest {

class TerminalRun {
public:
    TerminalRun(const QString& program, const QStringList& arguments, std::optional<uid_t> account = std::nullopt)
    {
        std::vector<QByteArray> words{program.toLocal8Bit()};
        for (const QString& argument : arguments)
            words.push_back(argument.toUtf8());
        std::vector<char*> argv;
        for (QByteArray& word : words)
            argv.push_back(word.data());
        argv.push_back(nullptr);
        pid_ = ::forkpty(&terminal_, nullptr, nullptr, nullptr);
        if (pid_ == 0) {
            if (account && (::setgroups(0, nullptr) != 0 || ::setgid(*account) != 0 || ::setuid(*account) != 0))
                ::_exit(126);
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
    }
    ~TerminalRun()
    {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);  // our own child, when a check failed before its end
            ::waitpid(pid_, nullptr, 0);
        }
        if (terminal_ >= 0)
            ::close(terminal_);
    }
    TerminalRun(const TerminalRun&) = delete;
    TerminalRun& operator=(const TerminalRun&) = delete;

    // Reads until the text has appeared, the terminal closed or the time is
    // up; everything shown so far.
    QByteArray ReadUntil(const QByteArray& text, int timeoutMs = 30000)
    {
        QDeadlineTimer deadline(timeoutMs);
        while (!shown_.contains(text) && !deadline.hasExpired()) {
            pollfd output{terminal_, POLLIN, 0};
            if (::poll(&output, 1, 100) != 1)
                continue;
            char bytes[4096];
            const ssize_t length = ::read(terminal_, bytes, sizeof bytes);
            if (length <= 0)
                break;
            shown_.append(bytes, length);
        }
        return shown_;
    }
    bool Type(const QByteArray& text) { return ::write(terminal_, text.constData(), text.size()) == text.size(); }
    // Types once the terminal has stopped echoing (a password prompt).
    bool TypeUnechoed(const QByteArray& line)
    {
        termios settings{};
        for (QDeadlineTimer deadline(20000); !deadline.hasExpired(); ::usleep(10000))
            if (::tcgetattr(terminal_, &settings) == 0 && (settings.c_lflag & ECHO) == 0)
                return Type(line);
        return false;
    }
    // Drains the terminal until it closes, then the exit code (-1 when the
    // program did not exit by itself).
    int ExitCode()
    {
        ReadUntil("\x01 never");
        int status = 0;
        if (::waitpid(pid_, &status, 0) != pid_)
            return -1;
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

private:
    int terminal_ = -1;
    pid_t pid_ = -1;
    QByteArray shown_;
};

}  // namespace terminaltest
