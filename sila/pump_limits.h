// The ranges of PumpController's parameters, from the pump chosen in Setup:
// a flow from the lowest that turns the motor (one microstep a second, and
// never below the pump's own minimum) to the pump's maximum; a volume from one
// microstep to the most the controller counts. As the feature definition
// states them and as calls are checked against them: the same numbers.
#pragma once

#include <string>
#include <string_view>

namespace sila {

struct PumpLimits {
    std::string minFlowUlPerMin;
    std::string maxFlowUlPerMin;
    std::string minVolumeUl;
    std::string maxVolumeUl;
};

[[nodiscard]] PumpLimits currentPumpLimits();
// The definition with the ranges written for the pump the file was written
// for (100 µL head, first gearbox) replaced by those of `limits`.
[[nodiscard]] std::string withPumpLimits(std::string_view definition, const PumpLimits& limits);
[[nodiscard]] bool withinLimits(double value, const std::string& low, const std::string& high);

} // namespace sila
