// The Calibrate window's move as the pump was sent it. Its count is in motor
// steps at the nominal displacement, which is what it measures, so it is no
// delivery the tally counts; the Run view shows its flow and says what it is
// instead of plotting the flow or a volume of another move. UI thread.
#pragma once

#include <optional>

#include "core/motion.h"

struct CalibrationMoveSent {
    double flowUlPerMin = 0.0; // signed: negative aspirates
};

// The Calibrate window sent a move at `flowUlPerMin`.
void noteCalibrationMoveSent(double flowUlPerMin, PumpDirection direction);
// While the pump is in a move given in motor steps, the one the Calibrate
// window sent; nullopt otherwise.
[[nodiscard]] std::optional<CalibrationMoveSent> calibrationMoveUnderWay();
