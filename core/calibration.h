// Microsteps per microlitre and the flow limits, derived from the pump
// settings and changed only by recalibrate.
#pragma once

struct PumpCalibration {
    double stepsPerUl = 0.0;
    double minFlowUlPerSec = 0.0;
    double maxFlowUlPerSec = 0.0;
    double maxFlowUlPerMin = 0.0;
};

// Recomputes the calibration from pumpSettings; a nonzero argument uses the
// measured displacement, zero the nominal one.
void recalibrate(int useMeasured);

// A consistent snapshot of the four values, from either thread.
PumpCalibration calibration();
