#include "pump/unreported_move.h"

#include <algorithm>
#include <atomic>

#include "events/notices.h"
#include "pump/delivery_tally.h"
#include "pump/motion_state.h"
#include "record/run_events.h"
#include "serial/channel.h"


namespace {

// A tenth more than predicted and two seconds: the controller ramps, and the
// lines reach it a pass or two late.
constexpr double marginFactor = 1.1;
constexpr double marginSeconds = 2.0;

// 0 none, 1 issued, 2 timed (on the cycle's clock) from the pass that found
// its lines sent and answered: a controller slow to answer is the reply
// time-out's to report.
std::atomic<int> waiting{0};
std::atomic<std::uint32_t> issuedAtMs{0};
std::atomic<std::uint32_t> allowedMs{0};

} // namespace

void expectUnreportedEnd(double seconds) {
    const double allowed = std::clamp(seconds * marginFactor + marginSeconds, 0.0, 4.0e6) * 1000.0;
    allowedMs.store(static_cast<std::uint32_t>(allowed));
    waiting.store(1);
}

bool checkUnreportedEnd(std::uint32_t nowTick) {
    const int state = waiting.load();
    if (state == 0) return false;
    if (motionState.pumpMoving.load() == 0) {
        waiting.store(0);
        return false;
    }
    if (state == 1) {
        if (pump.queueHead.load() != pump.queueTail.load() || pump.ready.load() != 1) return false;
        issuedAtMs.store(nowTick);
        waiting.store(2);
        return false;
    }
    if (nowTick - issuedAtMs.load() < allowedMs.load()) return false;
    waiting.store(0);
    motionState.pumpMoving.store(0);
    tallyMoveLost();
    recordRunEvent(RunEventKind::EndNotReported, RunDevice::Pump);
    notify(Notice::MoveEndNotReported);
    return true;
}

void forgetUnreportedEnd() { waiting.store(0); }
