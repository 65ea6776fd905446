/*
 * Takes a snapshot of the running method from the runner's words and, given a prediction, derives
 * the remaining times from it. The prediction kept for callers without their own is shared under a
 * lock.
 */
#include "core/run_position.h"

#include <algorithm>
#include <mutex>

#include "core/core.h"
#include "core/method_runner.h"
#include "platform/clock/clock.h"

namespace {

// The tick count wraps after 49 days; the difference of two ticks does not.
double secondsSince(std::uint32_t tick, std::uint32_t now) { return static_cast<double>(now - tick) / 1000.0; }

std::mutex keptLock;
// Guarded by keptLock, which stays held while runPosition reads through the pointer.
MethodPrediction keptPrediction;

} // namespace

RunPosition runPosition(const MethodPrediction* prediction) {
    RunPosition at;
    at.running = currentMethodMode() == MethodMode::Active;
    if (!at.running) return at;
    const std::uint32_t now = tickCount();
    at.row = core.currentStep.load();
    at.repetition = core.repetitionsBegun.load();
    at.elapsedSeconds = secondsSince(core.runBeganTick.load(), now);
    at.rowSeconds = at.row >= 0 ? secondsSince(core.rowBeganTick.load(), now) : 0.0;
    if (prediction == nullptr || prediction->rowCount == 0) return at;
    const MethodPrediction& p = *prediction;
    // Before the first row the whole repetition is left.
    double left = p.seconds;
    if (at.row >= 0 && at.row < p.rowCount) {
        // Rows of 10, 20 and 30 s, 5 s into the second: 15 + 30 = 45 s left. A row that overruns
        // its prediction counts as 0, not negative.
        left = std::max(0.0, p.rows[static_cast<std::size_t>(at.row)].seconds - at.rowSeconds);
        for (int r = at.row + 1; r < p.rowCount; ++r) left += p.rows[static_cast<std::size_t>(r)].seconds;
    }
    at.repetitionLeftSeconds = left;
    const int limit = core.repetitionLimit.load();
    // 0 stands for an open-ended repeat, which leaves runLeftSeconds unset.
    const int repetitions = limit > 0 ? limit : core.repeatBoxTicked.load() != 0 ? 0 : 1;
    // With a limit of 3, in repetition 2, 45 s left and 60 s each: 45 + 60 = 105 s.
    if (repetitions > 0) at.runLeftSeconds = left + std::max(0, repetitions - std::max(at.repetition, 1)) * p.seconds;
    return at;
}

void keepRunPrediction(const MethodPrediction& prediction) {
    const std::lock_guard<std::mutex> hold(keptLock);
    keptPrediction = prediction;
}

RunPosition runPositionByItsPrediction() {
    const std::lock_guard<std::mutex> hold(keptLock);
    return runPosition(&keptPrediction);
}
