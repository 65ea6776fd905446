/*
 * Keeps one token bucket per client and works out the refill from the time passed at each call, so
 * no timer is needed; the lock covers the table and its sweep.
 */
#include "net/rate_limit.h"

#include <algorithm>

bool RateLimit::allow(const std::string& client) {
    const Clock::time_point now = Clock::now();
    std::lock_guard guard(lock_);
    forgetQuiet(now);
    // A client not in the table starts with a full bucket; try_emplace leaves a known one
    // untouched.
    const auto [entry, added] = buckets_.try_emplace(client, Bucket{burst_, now});
    Bucket& bucket = entry->second;
    const double seconds = std::chrono::duration<double>(now - bucket.at).count();
    // At 50 per second, 0.1 s gives back 5 requests, and a long pause gives back no more than the
    // burst.
    bucket.tokens = std::min(burst_, bucket.tokens + seconds * perSecond_);
    bucket.at = now;
    // A refused call takes no token, but the fraction refilled so far is kept.
    if (bucket.tokens < 1.0) return false;
    bucket.tokens -= 1.0;
    return true;
}

void RateLimit::forgetQuiet(Clock::time_point now) {
    if (now - lastSweep_ < std::chrono::seconds(10)) return;
    lastSweep_ = now;
    // With a burst of 100 at 50 per second this is 2 s. A bucket idle for longer would be full
    // again, so dropping it changes no later answer.
    const double refill = burst_ / perSecond_;
    std::erase_if(buckets_, [&](const auto& entry) {
        return std::chrono::duration<double>(now - entry.second.at).count() > refill;
    });
}
