#pragma once
// How many calls each account (the caller's uid, from however many bus
// connections it calls) may make: a burst of Burst calls, then PerSecond
// calls a second. A call costs what it makes the helper do: a listing one
// call more for every SocketsPerCall sockets it asks about, so a listing of
// 65,536 sockets counts as 33 calls and one of 3 as one. A scan of the
// window makes up to ScanTableCalls (platform/linux/ProcessBindings.h)
// small calls in a row; an account that floods the helper gets
// LimitsExceeded at once for the rest, which costs the helper a few
// microseconds each, so it goes on serving the other accounts.

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <unordered_map>

class CallerLimits {
public:
    static constexpr double Burst = 64;
    static constexpr double PerSecond = 32;
    static constexpr std::size_t SocketsPerCall = 2048;

    // Whether the account may make a call of this cost now; counts it when
    // it may.
    bool Allow(uid_t account, double cost = 1);
    // The cost the account may spend now.
    double Left(uid_t account);

private:
    using Clock = std::chrono::steady_clock;
    struct Bucket {
        double calls;  // calls left
        Clock::time_point at;
    };
    void ForgetFullBuckets(Clock::time_point now);
    Bucket& Refilled(uid_t account);

    std::unordered_map<uid_t, Bucket> buckets_;
    Clock::time_point swept_ = Clock::now();
};
