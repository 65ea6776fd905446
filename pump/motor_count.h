// The one rule that turns microsteps into the controller's numbers, for every
// place that needs it (the motion lines, the method prediction, Calibrate): a
// count is the microsteps truncated toward zero and must fit a signed 32-bit
// number, and a motion needs a count of at least one.
#pragma once

#include <cmath>
#include <cstdint>
#include <optional>

inline constexpr double largestMotorCount = 2147483647.0;

// The count the controller is sent for `microsteps`; nothing when it does not fit.
inline std::optional<std::int32_t> motorCount(double microsteps) {
    const double truncated = std::trunc(microsteps);
    if (!(truncated >= -largestMotorCount - 1.0 && truncated <= largestMotorCount)) return std::nullopt;
    return static_cast<std::int32_t>(truncated);
}

// Whether `microsteps` make a motion: a count of at least one that fits.
inline bool makesAMotion(double microsteps) {
    const std::optional<std::int32_t> count = motorCount(microsteps);
    return count && *count > 0;
}
