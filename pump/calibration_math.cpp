/*
 * Converts between revolutions, microsteps, weighed masses and volumes, and holds no state. The
 * gearbox enters through microstepsPerPumpRev, on which the counts, the revolutions and the
 * stepped backlash build. Table indices are checked before use, and one out of range yields 0
 * rather than a read past the table.
 */
#include "pump/calibration_math.h"

#include <algorithm>
#include <cmath>

#include "pump/motor_count.h"
#include "pump/pump_settings.h"

namespace {

bool validGearbox(int gearbox) { return gearbox >= 0 && gearbox < gearboxCount; }
bool validSize(int pumpSize) { return pumpSize >= 0 && pumpSize < pumpSizeCount; }

constexpr double millilitreUl = 1000.0;

} // namespace

double microstepsPerPumpRev(int gearbox) {
    if (!validGearbox(gearbox)) return 0.0;
    return microstepsPerMotorRev * static_cast<double>(gearRatio[static_cast<std::size_t>(gearbox)]);
}

double nominalMicrostepsPerUl(int pumpSize, int gearbox) {
    if (!validSize(pumpSize)) return 0.0;
    return microstepsPerPumpRev(gearbox) / nominalUlPerRev[static_cast<std::size_t>(pumpSize)];
}

std::optional<std::int32_t> revolutionCount(double revolutions, int gearbox) {
    const double microsteps = revolutions * microstepsPerPumpRev(gearbox);
    // A gearbox out of the table arrives here as 0 microsteps. The test comes first, so motorCount
    // only sees values that make a motion.
    if (!makesAMotion(microsteps)) return std::nullopt;
    return motorCount(microsteps);
}

double revolutionsOf(std::int32_t microsteps, int gearbox) {
    const double perRev = microstepsPerPumpRev(gearbox);
    return perRev > 0.0 ? microsteps / perRev : 0.0;
}

double defaultRevolutions(int pumpSize) {
    if (!validSize(pumpSize)) return 0.0;
    // A head of 100 µL per revolution gives 10; one of 3000 would round to 0, so the lower limit
    // keeps one whole turn.
    return std::max(1.0, std::round(millilitreUl / nominalUlPerRev[static_cast<std::size_t>(pumpSize)]));
}

double massToUl(double mg, double densityGPerMl) { return mg / densityGPerMl; }

double ulPerRevOf(double volumeUl, std::int32_t microsteps, int gearbox) {
    return volumeUl / revolutionsOf(microsteps, gearbox);
}

double deviationPercent(double ulPerRev, int pumpSize) {
    if (!validSize(pumpSize)) return 0.0;
    const double nominal = nominalUlPerRev[static_cast<std::size_t>(pumpSize)];
    return (ulPerRev - nominal) / nominal * 100.0;
}

MeasurementSummary summarise(std::span<const double> values) {
    MeasurementSummary summary;
    summary.count = static_cast<int>(values.size());
    if (values.empty()) return summary;
    double sum = 0.0;
    for (double v : values) sum += v;
    summary.mean = sum / static_cast<double>(values.size());
    // One value has a mean but no spread, as the divisor below would be 0. For 99, 100 and 101 the
    // squares sum to 2, and 2 over 2 gives a deviation of 1.
    if (values.size() < 2) return summary;
    double squares = 0.0;
    for (double v : values) squares += (v - summary.mean) * (v - summary.mean);
    summary.standardDeviation = std::sqrt(squares / static_cast<double>(values.size() - 1));
    return summary;
}

double backlashFromSteps(std::int64_t aspiratedMicrosteps, std::int32_t lastStepMicrosteps, double ulPerRev,
                         int gearbox) {
    // Held at 0 when the last step exceeds the total. With 1000 aspirated, a last step of 100, and
    // 9000 microsteps and 100 µL per revolution, the 900 lost microsteps are 10 µL.
    const auto lostMicrosteps = static_cast<double>(std::max<std::int64_t>(aspiratedMicrosteps - lastStepMicrosteps, 0));
    const double perRev = microstepsPerPumpRev(gearbox);
    return perRev > 0.0 ? lostMicrosteps * ulPerRev / perRev : 0.0;
}

// Not held at 0: the result is negative when the aspirate moved more than the dispense.
double backlashFromPair(double dispensedUl, double aspiratedUl) { return dispensedUl - aspiratedUl; }
