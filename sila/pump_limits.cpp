/*
 * Turns the current pump calibration into four decimal texts, writes them into a feature
 * definition, and tests values against them. The texts, not the unrounded numbers, are the shared
 * form: withPumpLimits inserts them and withinLimits parses them back. Rounding therefore goes
 * inward, minimums up and maximums down.
 */
#include "sila/pump_limits.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "core/calibration.h"

namespace sila {

namespace {

// The ranges in the file as written.
constexpr std::array<std::string_view, 4> writtenFor{
    "<MinimalInclusive>0.0246711</MinimalInclusive>",
    "<MaximalInclusive>10000.02</MaximalInclusive>",
    "<MinimalInclusive>0.000411185</MinimalInclusive>",
    "<MaximalInclusive>883011.368</MaximalInclusive>",
};

std::string text(double value, int digits) {
    std::array<char, 48> out{};
    std::snprintf(out.data(), out.size(), "%.*g", digits, value);
    return out.data();
}

// Six digits, never below the value: the lowest number that is allowed. %g
// rounds to the nearest; one step of the sixth digit up when that fell below.
std::string lowest(double value) {
    std::string out = text(value, 6);
    const double shown = std::strtod(out.c_str(), nullptr);
    // The exponent of the value gives the size of its sixth digit: 1.2345623 prints as 1.23456,
    // which is below, so 0.00001 is added and 1.23457 returned. Zero never reaches log10, as its
    // text is not below it.
    if (shown < value) out = text(shown + std::pow(10.0, std::floor(std::log10(value)) - 5), 6);
    return out;
}

// Nine digits, never above the value: the highest number that is allowed.
std::string highest(double value) {
    std::string out = text(value, 9);
    const double shown = std::strtod(out.c_str(), nullptr);
    if (shown > value) out = text(shown - std::pow(10.0, std::floor(std::log10(value)) - 8), 9);
    return out;
}

} // namespace

PumpLimits currentPumpLimits() {
    const PumpCalibration now = calibration();
    // Microlitres in one step, which is also the flow at one step a second. Without a steps figure
    // the minimum flow stands in, avoiding a division by zero.
    const double oneStepPerSecond = now.stepsPerUl > 0.0 ? 1.0 / now.stepsPerUl : now.minFlowUlPerSec;
    PumpLimits limits;
    limits.minFlowUlPerMin = lowest(std::max(now.minFlowUlPerSec, oneStepPerSecond) * 60.0);
    limits.maxFlowUlPerMin = highest(now.maxFlowUlPerMin);
    limits.minVolumeUl = lowest(oneStepPerSecond);
    // The step count tops out at the largest signed 32-bit number: 2000 steps per µL give
    // 1073741.82.
    limits.maxVolumeUl = now.stepsPerUl > 0.0 ? highest(2147483647.0 / now.stepsPerUl) : "0";
    return limits;
}

std::string withPumpLimits(std::string_view definition, const PumpLimits& limits) {
    const std::array<std::string, 4> now{
        "<MinimalInclusive>" + limits.minFlowUlPerMin + "</MinimalInclusive>",
        "<MaximalInclusive>" + limits.maxFlowUlPerMin + "</MaximalInclusive>",
        "<MinimalInclusive>" + limits.minVolumeUl + "</MinimalInclusive>",
        "<MaximalInclusive>" + limits.maxVolumeUl + "</MaximalInclusive>",
    };
    std::string out(definition);
    for (std::size_t i = 0; i < writtenFor.size(); ++i) {
        // The search resumes behind the inserted text, so a range replaced by an identical one
        // cannot loop forever.
        for (std::size_t at = out.find(writtenFor[i]); at != std::string::npos;
             at = out.find(writtenFor[i], at + now[i].size()))
            out.replace(at, writtenFor[i].size(), now[i]);
    }
    return out;
}

bool withinLimits(double value, const std::string& low, const std::string& high) {
    // Both bounds are themselves allowed; NaN and infinities are not.
    return std::isfinite(value) && value >= std::strtod(low.c_str(), nullptr) &&
           value <= std::strtod(high.c_str(), nullptr);
}

} // namespace sila
