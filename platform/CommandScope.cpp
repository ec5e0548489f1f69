#include "CommandScope.h"

#include <mutex>

namespace platform {

namespace {

// Commands come from the window's one thread; the lock keeps a service
// thread that asks for the current one from reading a half-made change.
std::mutex scopeMutex;
unsigned openScopes = 0;
std::uint64_t lastCommand = 0;
std::uint64_t currentCommand = 0;

}  // namespace

CommandScope::CommandScope()
{
    const std::lock_guard lock(scopeMutex);
    if (openScopes++ == 0)
        currentCommand = ++lastCommand;
}

CommandScope::~CommandScope()
{
    const std::lock_guard lock(scopeMutex);
    if (--openScopes == 0)
        currentCommand = 0;
}

std::uint64_t CommandScope::Current()
{
    const std::lock_guard lock(scopeMutex);
    return currentCommand;
}

}  // namespace platform
