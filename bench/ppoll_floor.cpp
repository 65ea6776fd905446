// The floor of a periodic thread on this machine, now: a bare thread that
// sleeps in ppoll for 50 ms, 20 times a second, on a descriptor nobody
// writes, with the communication thread's timer slack. Its period beside the
// cycle's, taken in the same run, tells the machine's load from the
// program's own lateness.
//   dosel_ppoll_floor SECONDS
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/prctl.h>
#include <unistd.h>
#include <vector>

namespace {

double percentile(std::vector<double> values, double p) {
    std::sort(values.begin(), values.end());
    const auto at = static_cast<std::size_t>(p / 100.0 * static_cast<double>(values.size() - 1) + 0.5);
    return values[std::min(at, values.size() - 1)];
}

} // namespace

int main(int argc, char** argv) {
    const int seconds = argc > 1 ? std::atoi(argv[1]) : 20;
    prctl(PR_SET_TIMERSLACK, 1000UL, 0UL, 0UL, 0UL);
    const int quiet = eventfd(0, EFD_CLOEXEC);
    using Clock = std::chrono::steady_clock;
    // Sleeps to the next 50 ms of a fixed grid, as the cycle's tick does.
    const auto period = std::chrono::milliseconds(50);
    auto next = Clock::now() + period;
    auto last = Clock::now();
    std::vector<double> periods;
    for (int i = 0; i < seconds * 20; ++i) {
        const auto left = std::chrono::duration_cast<std::chrono::nanoseconds>(next - Clock::now()).count();
        const timespec wait{static_cast<time_t>(std::max<long long>(left, 0) / 1'000'000'000),
                            static_cast<long>(std::max<long long>(left, 0) % 1'000'000'000)};
        pollfd fd{quiet, POLLIN, 0};
        ppoll(&fd, 1, &wait, nullptr);
        const auto now = Clock::now();
        periods.push_back(std::chrono::duration<double, std::milli>(now - last).count());
        last = now;
        next += period;
    }
    close(quiet);
    periods.erase(periods.begin()); // from the start, not a period
    std::printf("RESULT floor_period_median_ms %.3f\nRESULT floor_period_p99_ms %.3f\nRESULT floor_period_max_ms %.3f\n",
                percentile(periods, 50), percentile(periods, 99), percentile(periods, 100));
    return 0;
}
