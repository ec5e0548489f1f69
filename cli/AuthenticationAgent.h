#pragma once
// polkit's text agent for this process, as systemctl starts it: where an
// account that is not root ends a process through the privileged helper
// and the session has no authentication agent, the administrator's password
// is then asked on the terminal. Only with a terminal on standard input;
// in a login session the agent stands back (--fallback) where the session
// has an agent of its own.
// Linux only.

#include <sys/types.h>

class AuthenticationAgent {
public:
    // Starts the agent and waits until it is registered (or has given up).
    AuthenticationAgent();
    // Stops it.
    ~AuthenticationAgent();
    AuthenticationAgent(const AuthenticationAgent&) = delete;
    AuthenticationAgent& operator=(const AuthenticationAgent&) = delete;

private:
    pid_t pid_ = -1;
};
