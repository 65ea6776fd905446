#include "core/motion_state.h"

#include <utility>

#include "core/core.h"
#include "core/delivery_tally.h"
#include "core/motion.h"
#include "core/unreported_move.h"
#include "pump/motion_evidence.h"
#include "record/run_events.h"
#include "serial/device_events.h"


void endMotionLost() {
    core.motionState.pumpMoving.store(0);
    core.motorStartReported.store(0);
    tallyMoveLost();
    forgetUnreportedEnd();
    core.motionState.movesLost.fetch_add(1);
}

namespace {

// Communication thread: the hang-up cut off a motion that the controller had
// reported started, so the motor may still turn; its stop line goes out first
// when the port is back.
bool stopOwed = false;

void followPumpLink(const DeviceEvent& event) {
    if (event.device != ChannelKind::Pump) return;
    switch (event.kind) {
    case DeviceEventKind::HungUp:
        stopOwed = stopOwed || core.motorStartReported.load() != 0;
        endMotionLost();
        break;
    case DeviceEventKind::ReplyTimedOut: endMotionLost(); break;
    case DeviceEventKind::MotionEnded: {
        noteStopReported();
        core.motionState.pumpMoving = 0;
        core.motorStartReported = 0;
        const MotionEnd end = tallyMotionEnded();
        recordMotionEnded(end.estimated, end.countedUl, end.ranSeconds);
        break;
    }
    case DeviceEventKind::MotionStarted:
        noteStartReported();
        core.motionState.pumpMoving = 1;
        tallyMotionStarted();
        core.motorStartReported = 1;
        recordRunEvent(RunEventKind::MotionStarted, RunDevice::Pump);
        break;
    case DeviceEventKind::PortReplaced: core.motorStartReported.store(0); break;
    default: break;
    case DeviceEventKind::Reopened:
        if (std::exchange(stopOwed, false)) stopPump();
        break;
    }
}

// From the start of the process: no move outlives its pump's link.
const bool followsPumpLink = (subscribeDeviceEvents(followPumpLink), true);

} // namespace
