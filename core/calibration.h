// Microsteps per microlitre and the flow limits, derived from the pump
// settings and changed only by recalibrate.
#pragma once

#include "pump/pump_calibration.h"

// Recomputes the calibration from core.pumpSettings; a nonzero argument uses the
// measured displacement, zero the nominal one.
void recalibrate(int useMeasured);

// A consistent snapshot of the four values, from either thread.
PumpCalibration calibration();
