// The network interface's limit per client address: a burst is let through,
// what comes faster than the refill is refused, and each address has its own.
#include <chrono>

#include <gtest/gtest.h>

#include "net/rate_limit.h"

namespace {

TEST(RateLimit, ABurstPassesWhatComesFasterThanTheRefillIsRefusedEachAddressApart) {
    RateLimit limit(50.0, 100.0);
    const auto started = std::chrono::steady_clock::now();
    int allowed = 0;
    for (int i = 0; i < 150; ++i) allowed += limit.allow("127.0.0.9") ? 1 : 0;
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    EXPECT_GE(allowed, 100);
    EXPECT_LE(allowed, 100 + 50 * elapsed + 1) << elapsed << " s";
    EXPECT_LT(allowed, 150) << "150 requests in " << elapsed << " s";
    EXPECT_TRUE(limit.allow("127.0.0.10")) << "another address has a bucket of its own";
}

} // namespace
