/*
 * Checks a flow in microlitres per second against the calibration's two limits, both of them
 * allowed values, and words the limit that a rejected flow broke.
 */
#include "command/flow_limits.h"

#include <array>
#include <cstdio>

#include "core/calibration.h"
#include "settings/number_text.h"

bool flowWithinLimits(double flowUlPerSec) {
    const PumpCalibration limits = calibration();
    // Written so that a flow that is not a number is out of the limits.
    return !(flowUlPerSec > limits.maxFlowUlPerSec) && flowUlPerSec >= limits.minFlowUlPerSec;
}

std::string flowLimitText(double flowUlPerSec) {
    const PumpCalibration limits = calibration();
    // Not a number compares false here, so it is told the minimum, as a flow that is too low is.
    const bool tooFast = flowUlPerSec > limits.maxFlowUlPerSec;
    std::array<char, 64> number{};
    formatFixed(number, tooFast ? limits.maxFlowUlPerSec : limits.minFlowUlPerSec, 6);
    std::array<char, 128> text{};
    std::snprintf(text.data(), text.size(), "%s%s ul./sec.",
                  tooFast ? "Maximum flow rate is " : "Minimum flow rate is ", number.data());
    return text.data();
}
