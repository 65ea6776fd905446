// Requests per client address: a bucket of `burst` requests that refills at
// `perSecond`; a request that finds it empty is refused (HTTP 429).
#pragma once

#include <chrono>
#include <mutex>
#include <string>
#include <unordered_map>

class RateLimit {
  public:
    RateLimit(double perSecond, double burst) : perSecond_(perSecond), burst_(burst) {}
    // Any thread.
    bool allow(const std::string& client);

  private:
    using Clock = std::chrono::steady_clock;
    struct Bucket {
        double tokens;
        Clock::time_point at;
    };
    // Addresses that have been quiet long enough to be full again are dropped,
    // so the table cannot grow without bound.
    void forgetQuiet(Clock::time_point now);
    std::mutex lock_;
    std::unordered_map<std::string, Bucket> buckets_;
    Clock::time_point lastSweep_{};
    const double perSecond_;
    const double burst_;
};
