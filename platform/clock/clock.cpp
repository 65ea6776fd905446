/*
 * Reads the monotonic clock in whole milliseconds and sleeps through signals.
 */
#include "platform/clock/clock.h"

#include <cerrno>
#include <ctime>

std::uint32_t tickCount() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    const auto ms = static_cast<std::uint64_t>(now.tv_sec) * 1000u + static_cast<std::uint64_t>(now.tv_nsec) / 1000000u;
    return static_cast<std::uint32_t>(ms);
}

void sleepMs(int ms) {
    if (ms <= 0) return;
    timespec left{ms / 1000, static_cast<long>(ms % 1000) * 1000000L};
    // nanosleep() writes the time still to go into `left`, so a signal does not restart the full
    // sleep.
    while (nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
}
