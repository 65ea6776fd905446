// The millisecond tick count and sleeping.
#pragma once

#include <cstdint>

// Milliseconds of a monotonic clock; wraps after about 49.7 days, so elapsed
// times are taken as differences modulo 2^32.
std::uint32_t tickCount();
// Sleeps at least `ms` milliseconds; nothing for 0 or less.
void sleepMs(int ms);
