#pragma once
// How many calls each caller (a bus connection, by its unique name; the bus
// itself bounds the connections of one account) may make: a burst of Burst
// calls, then PerSecond calls a second. A scan of the window makes up to
// ScanTableCalls (platform/linux/ProcessBindings.h) calls in a row; a caller that floods the helper gets LimitsExceeded at
// once for the rest, which costs the helper a few microseconds each, so it
// goes on serving the others.

#include <chrono>
#include <string>
#include <unordered_map>

class CallerLimits {
public:
    static constexpr double Burst = 64;
    static constexpr double PerSecond = 32;

    // Whether the sender may make one more call now; counts it when it may.
    bool Allow(const std::string& sender);
    void SenderLeft(const std::string& sender) { buckets_.erase(sender); }

private:
    using Clock = std::chrono::steady_clock;
    struct Bucket {
        double calls;  // calls left
        Clock::time_point at;
    };
    void ForgetFullBuckets(Clock::time_point now);

    std::unordered_map<std::string, Bucket> buckets_;
    Clock::time_point swept_ = Clock::now();
};
