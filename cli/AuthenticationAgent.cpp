#include "AuthenticationAgent.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <systemd/sd-login.h>

#include <cerrno>
#include <cstdlib>
#include <string>

namespace {

// How long the agent may take to register: it reaches polkit over the bus.
constexpr int RegisterMs = 10000;

bool Needed() { return ::geteuid() != 0 && ::isatty(STDIN_FILENO) == 1; }

// polkit turns to a fallback agent only for a login session that has no
// agent of its own; outside a session (a container, a service's shell) the
// agent must be a plain one, or it is never asked.
bool InLoginSession()
{
    char* session = nullptr;
    const bool found = sd_pid_get_session(0, &session) >= 0;
    std::free(session);
    return found;
}

}  // namespace

AuthenticationAgent::AuthenticationAgent()
{
    if (!Needed())
        return;
    int notify[2];
    if (::pipe2(notify, O_CLOEXEC) != 0)
        return;
    // The agent writes to, or closes, its end once it is registered; that
    // end alone is inherited. Everything the child needs is made before the
    // fork, after which it only calls exec.
    const int agentEnd = ::fcntl(notify[1], F_DUPFD, 3);
    const std::string subject = std::to_string(::getpid());
    const std::string notifyFd = std::to_string(agentEnd);
    const char* fallback = InLoginSession() ? "--fallback" : nullptr;
    pid_ = agentEnd < 0 ? -1 : ::fork();
    if (pid_ == 0) {
        ::execlp("pkttyagent", "pkttyagent", "--process", subject.c_str(), "--notify-fd", notifyFd.c_str(),
                 fallback, static_cast<char*>(nullptr));
        ::_exit(127);  // no agent installed: nothing can be asked, as without a terminal
    }
    ::close(notify[1]);
    if (agentEnd >= 0)
        ::close(agentEnd);
    pollfd registered{notify[0], POLLIN, 0};
    while (pid_ > 0 && ::poll(&registered, 1, RegisterMs) < 0 && errno == EINTR) {
    }
    ::close(notify[0]);
}

AuthenticationAgent::~AuthenticationAgent()
{
    if (pid_ <= 0)
        return;
    ::kill(pid_, SIGTERM);  // the agent this object started
    while (::waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
    }
}
