#include "core/unreported_move.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdio>

#include "core/controller_init.h"
#include "core/core.h"
#include "core/delivery_tally.h"
#include "core/motion.h"
#include "core/motion_state.h"
#include "events/notices.h"
#include "record/run_events.h"
#include "serial/channel.h"


namespace {

// 0 none, 1 issued, 2 timed (on the cycle's clock) from the pass that found
// its lines sent and answered: a controller slow to answer is the reply
// time-out's to report.
std::atomic<int> waiting{0};
std::atomic<std::uint32_t> issuedAtMs{0};
std::atomic<std::uint32_t> allowedMs{0};
std::atomic<int> forMethodRow{0};
std::atomic<int> toInitialised{0};

std::atomic<unsigned> passed{0};
std::atomic<std::uint32_t> lastAllowedMs{0};
std::atomic<int> lastInitialised{0};
std::atomic<int> lastForMethodRow{0};

} // namespace

void expectReportedEnd(double seconds) {
    const double allowed = std::clamp(seconds * endMarginFactor + endMarginSeconds, 0.0, 4.0e6) * 1000.0;
    allowedMs.store(static_cast<std::uint32_t>(allowed));
    forMethodRow.store(0);
    toInitialised.store(pumpInitialised() ? 1 : 0);
    waiting.store(1);
}

void expectedEndIsMethodRows() {
    forMethodRow.store(1);
    if (toInitialised.load() == 0) waiting.store(0);
}

bool checkUnreportedEnd(std::uint32_t nowTick) {
    const int state = waiting.load();
    if (state == 0) return false;
    if (core.motionState.pumpMoving.load() == 0) {
        waiting.store(0);
        return false;
    }
    if (state == 1) {
        if (core.pump.queueHead.load() != core.pump.queueTail.load() || core.pump.ready.load() != 1) return false;
        issuedAtMs.store(nowTick);
        waiting.store(2);
        return false;
    }
    if (nowTick - issuedAtMs.load() < allowedMs.load()) return false;
    waiting.store(0);
    lastAllowedMs.store(allowedMs.load());
    lastInitialised.store(toInitialised.load());
    lastForMethodRow.store(forMethodRow.load());
    // A controller that reports ends has run past its time: whatever it
    // does, it is told to stop.
    if (toInitialised.load() != 0) stopPump();
    // The runner waits at a method row for the end that may yet come.
    if (forMethodRow.load() == 0) endMotionLost();
    passed.fetch_add(1);
    recordRunEvent(RunEventKind::EndNotReported, RunDevice::Pump);
    notify(Notice::MoveEndNotReported);
    return true;
}

void forgetUnreportedEnd() { waiting.store(0); }

unsigned movesEndNotReported() { return passed.load(); }

std::string endNotReportedFaultText() {
    std::array<char, 64> seconds{};
    std::snprintf(seconds.data(), seconds.size(), "%.1f s", lastAllowedMs.load() / 1000.0);
    std::string text = std::string(endNotReportedText) + ".\n";
    if (lastInitialised.load() == 0)
        return text + "It is not initialised, so it reports no ends: the move counts as not done. "
                      "Initialize Pump to follow its moves.";
    text += std::string("It had ") + seconds.data() + " for it (its predicted time, a tenth more and 2 s). ";
    if (lastForMethodRow.load() != 0)
        return text + "The controller stopped reporting: the method waits at the row until it reports the end, "
                      "or Reset. Check the pump's cable and controller.";
    return text + "The controller stopped reporting: the move counts as not done. Check the pump's cable and "
                  "controller.";
}
