/*
 * Keeps a token bucket per uid. Refilled tops a bucket up by the time elapsed, Allow spends from
 * it and Left reads it. At most every ten seconds, buckets that are full again are dropped.
 */
#include "CallerLimits.h"

#include <algorithm>

namespace {

double CallsAfter(double calls, std::chrono::steady_clock::duration since)
{
    // With 10 calls left, 0.5 s later this gives 10 + 0.5 × 32 = 26. After 3 s it would give 106,
    // which is capped at Burst, 64.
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
    std::erase_if(buckets_,
                  [now](const auto& entry) { return CallsAfter(entry.second.calls, now - entry.second.at) >= Burst; });
}

CallerLimits::Bucket& CallerLimits::Refilled(uid_t account)
{
    const auto now = Clock::now();
    ForgetFullBuckets(now);
    // A new account starts with a full bucket.
    Bucket& bucket = buckets_.try_emplace(account, Bucket{Burst, now}).first->second;
    bucket.calls = CallsAfter(bucket.calls, now - bucket.at);
    bucket.at = now;
    return bucket;
}

bool CallerLimits::Allow(uid_t account, double cost)
{
    Bucket& bucket = Refilled(account);
    if (bucket.calls < cost)
        return false;
    bucket.calls -= cost;
    return true;
}

double CallerLimits::Left(uid_t account) { return Refilled(account).calls; }
