/*
 * Builds a sleep that can be cut short on an eventfd counter: wake() adds to it, the sleeps poll
 * it, and one read takes it back to zero, so several wakes end a single sleep. A wake made while
 * nobody sleeps stays in the counter for the next sleep. When the eventfd could not be created,
 * fd_ is negative, wake() does nothing and sleepMs() runs its full time.
 */
#include "platform/clock/wakeable_sleep.h"

#include <array>
#include <cerrno>
#include <cstdint>
#include <ctime>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include "platform/clock/clock.h"

namespace {

std::int64_t monotonicNs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

} // namespace

// Non-blocking, so that reading an empty counter returns at once: forgetWakes() depends on it.
WakeableSleep::WakeableSleep() : fd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

WakeableSleep::~WakeableSleep() {
    if (fd_ >= 0) close(fd_);
}

void WakeableSleep::wake() {
    if (fd_ < 0) return;
    const std::uint64_t one = 1;
    // A full counter (never reached) still wakes.
    while (write(fd_, &one, sizeof one) < 0 && errno == EINTR) {
    }
}

bool WakeableSleep::sleepMs(int ms) {
    if (fd_ < 0) {
        ::sleepMs(ms);
        return false;
    }
    // The deadline is fixed once, so a sleep interrupted by signals waits only for what is left
    // and does not grow longer.
    const std::int64_t deadline = monotonicNs() + static_cast<std::int64_t>(ms) * 1000000;
    for (;;) {
        const std::int64_t left = deadline - monotonicNs();
        if (left <= 0) return false;
        pollfd wanted{fd_, POLLIN, 0};
        const timespec wait{static_cast<time_t>(left / 1000000000), static_cast<long>(left % 1000000000)};
        const int ready = ppoll(&wanted, 1, &wait, nullptr);
        if (ready < 0 && errno == EINTR) continue;
        if (ready < 0) {
            // Never spin on a failing poll: sleep the rest unwoken.
            ::sleepMs(static_cast<int>(left / 1000000) + 1);
            return false;
        }
        if (ready == 0) return false;
        std::uint64_t wakes = 0;
        // A read that gets nothing, because the count was already taken, goes round again for the
        // remaining time.
        if (read(fd_, &wakes, sizeof wakes) == static_cast<ssize_t>(sizeof wakes)) return true;
    }
}

bool WakeableSleep::sleepUntil(std::span<const int> watched) {
    if (fd_ < 0) return false;
    // The eventfd and at most a few ports: no allocation.
    constexpr std::size_t most = 4;
    std::array<pollfd, most + 1> wanted{};
    wanted[0] = pollfd{fd_, POLLIN, 0};
    nfds_t count = 1;
    // With count starting at 1 for the eventfd, the last slot filled is index 4, the end of the
    // array.
    for (const int fd : watched)
        if (fd >= 0 && count <= most) wanted[count++] = pollfd{fd, POLLIN, 0};
    for (;;) {
        const int ready = ppoll(wanted.data(), count, nullptr, nullptr);
        if (ready < 0 && errno == EINTR) continue;
        // A failing poll ends the sleep: the caller's next sleep is a timed one.
        if (ready <= 0 || (wanted[0].revents & POLLIN) == 0) return false;
        std::uint64_t wakes = 0;
        return read(fd_, &wakes, sizeof wakes) == static_cast<ssize_t>(sizeof wakes);
    }
}

void WakeableSleep::forgetWakes() {
    std::uint64_t wakes = 0;
    if (fd_ >= 0 && read(fd_, &wakes, sizeof wakes) < 0) {
        // None waited.
    }
}
