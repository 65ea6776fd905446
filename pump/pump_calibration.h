// Microsteps per microlitre and the flow limits of a pump size and gearbox.
#pragma once

struct PumpCalibration {
    double stepsPerUl = 0.0;
    double minFlowUlPerSec = 0.0;
    double maxFlowUlPerSec = 0.0;
    double maxFlowUlPerMin = 0.0;
};
