#include "windows/calibration_move.h"

#include "core/core.h"
#include "core/motion_state.h"
#include "pump/motion_evidence.h"

namespace {
std::optional<CalibrationMoveSent> sent;
} // namespace

void noteCalibrationMoveSent(double flowUlPerMin, PumpDirection direction) {
    sent = CalibrationMoveSent{direction == PumpDirection::Aspirate ? -flowUlPerMin : flowUlPerMin};
}

std::optional<CalibrationMoveSent> calibrationMoveUnderWay() {
    // A move in motor steps notes neither a flow nor a volume of its own.
    const bool inSteps = motionEvidence.setInMotion.load() != 0 && motionEvidence.continuous.load() == 0 &&
                         motionEvidence.flowUlPerSec.load() == 0.0 && motionEvidence.volumeUl.load() == 0.0;
    if (core.motionState.pumpMoving.load() == 0 || !inSteps) return std::nullopt;
    return sent;
}
