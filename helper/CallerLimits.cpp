#include "CallerLimits.h"

#include <algorithm>

namespace {

double Refilled(double calls, std::chrono::steady_clock::duration since)
{
    return std::min(CallerLimits::Burst,
                    calls + std::chrono::duration<double>(since).count() * CallerLimits::PerSecond);
}

}  // namespace

// A bucket that has filled up again says nothing a new one would not.
void CallerLimits::ForgetFullBuckets(Clock::time_point now)
{
    if (now - swept_ < std::chrono::seconds(10))
        return;
    swept_ = now;
    std::erase_if(buckets_, [now](const auto& entry) { return Refilled(entry.second.calls, now - entry.second.at) >= Burst; });
}

bool CallerLimits::Allow(uid_t account, double cost)
{
    const auto now = Clock::now();
    ForgetFullBuckets(now);
    auto [bucket, added] = buckets_.try_emplace(account, Bucket{Burst, now});
    bucket->second.calls = Refilled(bucket->second.calls, now - bucket->second.at);
    bucket->second.at = now;
    if (bucket->second.calls < cost)
        return false;
    bucket->second.calls -= cost;
    return true;
}
