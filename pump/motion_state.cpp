#include "pump/motion_state.h"

#include <utility>

#include "pump/delivery_tally.h"
#include "pump/motion.h"
#include "pump/motion_evidence.h"
#include "pump/unreported_move.h"
#include "record/run_events.h"
#include "serial/device_events.h"

MotionState motionState;
std::atomic<int> motorStartReported{0};

void endMotionLost() {
    motionState.pumpMoving.store(0);
    motorStartReported.store(0);
    tallyMoveLost();
    forgetUnreportedEnd();
    motionState.movesLost.fetch_add(1);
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
        stopOwed = stopOwed || motorStartReported.load() != 0;
        endMotionLost();
        break;
    case DeviceEventKind::ReplyTimedOut: endMotionLost(); break;
    case DeviceEventKind::MotionEnded: {
        noteStopReported();
        motionState.pumpMoving = 0;
        motorStartReported = 0;
        const MotionEnd end = tallyMotionEnded();
        recordMotionEnded(end.estimated, end.countedUl, end.ranSeconds);
        break;
    }
    case DeviceEventKind::MotionStarted:
        noteStartReported();
        motionState.pumpMoving = 1;
        tallyMotionStarted();
        motorStartReported = 1;
        recordRunEvent(RunEventKind::MotionStarted, RunDevice::Pump);
        break;
    case DeviceEventKind::PortReplaced: motorStartReported.store(0); break;
    default: break;
    case DeviceEventKind::Reopened:
        if (std::exchange(stopOwed, false)) stopPump();
        break;
    }
}

// From the start of the process: no move outlives its pump's link.
const bool followsPumpLink = (subscribeDeviceEvents(followPumpLink), true);

} // namespace
