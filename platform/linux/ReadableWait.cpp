/*
 * Keeps one process-wide wait behind a mutex. SetReadableWait swaps it out. WaitReadable copies it
 * and runs it, falling back to PollReadable when it is empty.
 */
#include "ReadableWait.h"

#include <poll.h>

#include <cerrno>
#include <climits>
#include <mutex>

namespace platform::linuxos {

namespace {

std::mutex waitMutex;

ReadableWait& WaitInForce()
{
    static ReadableWait wait;
    return wait;
}

}  // namespace

ReadableWait SetReadableWait(ReadableWait wait)
{
    const std::lock_guard lock(waitMutex);
    std::swap(WaitInForce(), wait);
    return wait;
}

bool WaitReadable(int descriptor, WaitDeadline deadline)
{
    ReadableWait wait;
    {
        const std::lock_guard lock(waitMutex);
        // Copied under the lock but run after it, so a wait that lasts does not hold up
        // SetReadableWait, and a swap meanwhile does not destroy the function being run.
        wait = WaitInForce();
    }
    return wait ? wait(descriptor, deadline) : PollReadable(descriptor, deadline);
}

int MillisecondsUntil(WaitDeadline deadline)
{
    using namespace std::chrono;
    const auto left = ceil<milliseconds>(deadline - steady_clock::now()).count();
    return left <= 0 ? 0 : left > INT_MAX ? INT_MAX : static_cast<int>(left);
}

bool PollReadable(int descriptor, WaitDeadline deadline)
{
    pollfd watched{descriptor, POLLIN, 0};
    for (;;) {
        const int ready = ::poll(&watched, 1, MillisecondsUntil(deadline));
        if (ready >= 0)
            return ready > 0;
        if (errno != EINTR)
            return false;
    }
}

}  // namespace platform::linuxos
