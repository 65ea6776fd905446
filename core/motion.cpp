#include "core/motion.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <optional>

#include "core/calibration.h"
#include "core/controller_init.h"
#include "core/core.h"
#include "core/delivery_tally.h"
#include "core/motion_state.h"
#include "core/unreported_move.h"
#include "pump/motion_evidence.h"
#include "pump/motor_count.h"
#include "pump/pump_settings.h"
#include "record/run_events.h"
#include "serial/channel.h"
#include "serial/reconnect.h"


namespace {

bool isSendableRow(int row) {
    return row >= 0 && row < static_cast<int>(pumpCommandTable.size()) && row != 5 && row != 7 &&
           row != 8;
}

void noteDirection(PumpDirection direction) {
    if (direction == PumpDirection::Aspirate) {
        core.motionState.lastMoveForward.store(0);
    } else {
        core.motionState.lastMoveForward.store(1);
        core.motionState.washing.store(direction == PumpDirection::Dispense ? 0 : 1);
    }
}

// A motion from rest waits for the controller's own start report; one that
// changes a motion under way keeps it.
void markMotionIssued() {
    if (core.motionState.pumpMoving.exchange(1) == 0) core.motorStartReported.store(0);
}

// The velocity line, then the move that uses it.
void issueMove(double speed, double distance, PumpDirection direction) {
    markMotionIssued();
    expectReportedEnd(distance / speed);
    sendPumpValue(pumpRowVelocity, speed, 0);
    sendPumpValue(pumpRowMoveRelative, distance, direction == PumpDirection::Aspirate ? 1 : 0);
    noteDirection(direction);
}

} // namespace

void sendPumpCommand(int row) {
    if (!isSendableRow(row)) return;
    enqueueLine(pumpCommandTable[static_cast<std::size_t>(row)], core.pump.handle.load());
}

void sendPumpValue(int row, double value, int negative) {
    if (!isSendableRow(row)) return;
    const auto count = motorCount(value);
    if (!count) return;
    std::array<char, 32> line{};
    const std::string_view word = pumpCommandTable[static_cast<std::size_t>(row)];
    const int length = std::snprintf(line.data(), line.size(), "%.*s=%s%d",
                                     static_cast<int>(word.size()), word.data(),
                                     negative != 0 ? "-" : "", static_cast<int>(*count));
    if (length <= 0) return;
    enqueueLine(std::string_view(line.data(), static_cast<std::size_t>(length)),
                core.pump.handle.load());
}

bool runAtFlow(double flowUlPerSec, PumpDirection direction) {
    const double speed = calibration().stepsPerUl * flowUlPerSec;
    if (!makesAMotion(speed)) return false;
    noteMotionIssued(true, flowUlPerSec, 0.0);
    markMotionIssued();
    sendPumpValue(pumpRowSlew, speed, direction == PumpDirection::Aspirate ? 1 : 0);
    noteDirection(direction);
    return true;
}

bool moveVolume(double flowUlPerSec, double volumeUl, PumpDirection direction) {
    const double stepsPerUl = calibration().stepsPerUl;
    const double speed = stepsPerUl * flowUlPerSec;
    double distance = stepsPerUl * volumeUl;
    if (!makesAMotion(speed) || !makesAMotion(distance)) return false;
    const int forward = direction == PumpDirection::Aspirate ? 0 : 1;
    double backlashUl = 0.0;
    if (core.pumpSettings.backlashEnabled.load() != 0 &&
        forward != core.motionState.lastMoveForward.load()) {
        backlashUl = core.pumpSettings.backlashUl.load();
        distance = distance + backlashUl * stepsPerUl;
        // The backlash must not push the move past what a count can carry.
        if (!makesAMotion(distance)) return false;
    }
    noteMotionIssued(false, flowUlPerSec, volumeUl);
    issueMove(speed, distance, direction);
    // What the count moves, less the slack that the compensation takes up.
    const double movedUl = std::trunc(distance) / stepsPerUl - backlashUl;
    recordMoveIssued(forward != 0 ? movedUl : -movedUl);
    tallyMoveIssued(forward != 0 ? movedUl : -movedUl, flowUlPerSec);
    return true;
}

// Never during a method run: the Calibrate and Method windows are never open together.
void moveMicrosteps(double speedMicrostepsPerSec, double distanceMicrosteps, PumpDirection direction) {
    if (!makesAMotion(speedMicrostepsPerSec) || !makesAMotion(distanceMicrosteps)) return;
    noteMotionIssued(false, 0.0, 0.0);
    issueMove(speedMicrostepsPerSec, distanceMicrosteps, direction);
}

void stopPump() {
    tallyStopIssued();
    // Only a line that can reach the pump counts as its stop.
    if (core.pump.handle.load() != port::nullHandle && !deviceGone(core.pump)) noteStopSeen();
    sendPumpCommand(pumpRowStop);
}

void stopPumpFirst() {
    tallyStopIssued();
    // An initialisation keeps its line: the controller's program is half given.
    std::array<char, runEventTextSize> dropped{};
    const bool dropWaiting = core.initRunning.load() == 0;
    const LineAhead ahead = writeLineAhead(core.pump, pumpCommandTable[pumpRowStop], dropWaiting ? dropped.data() : nullptr,
                                           dropped.size());
    if (ahead.written && !deviceGone(core.pump)) noteStopSeen();
    if (ahead.dropped == 0) return;
    recordPortEvent(RunEventKind::LinesDropped, RunDevice::Pump, dropped.data());
    const std::string_view lines(dropped.data());
    const bool motionLine = lines.find("MR=") != std::string_view::npos || lines.find("SL=") != std::string_view::npos;
    // The motion it issued never went out, and none runs: nothing will report an end.
    if (motionLine && core.motorStartReported.load() == 0) {
        core.motionState.pumpMoving.store(0);
        tallyMoveLost();
        forgetUnreportedEnd();
    }
}

void writeStopLineNow() {
    if (writeLineAhead(core.pump, pumpCommandTable[pumpRowStop]).written && !deviceGone(core.pump)) noteStopSeen();
}
