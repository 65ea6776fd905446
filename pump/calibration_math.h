// The arithmetic of calibrating a pump head: how many microsteps make a number
// of pump revolutions, what a weighed volume says about the displacement per
// revolution, and the volume lost when the motion changes direction.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

// Water at 20 °C, g/mL.
inline constexpr double waterDensityGPerMl = 0.9982;

// Motor microsteps per pump revolution through the gearbox.
double microstepsPerPumpRev(int gearbox);

// Microsteps per µL with the pump size's nominal displacement; 0 for a size
// out of the table.
double nominalMicrostepsPerUl(int pumpSize, int gearbox);

// The microstep count of `revolutions` pump revolutions: the count that a
// volume of that many nominal revolutions makes with the nominal calibration.
// Nothing when it is not a count of at least one microstep.
std::optional<std::int32_t> revolutionCount(double revolutions, int gearbox);

// The revolutions a count really turns (a count is whole, a revolution of
// some gearboxes is not).
double revolutionsOf(std::int32_t microsteps, int gearbox);

// Revolutions that move about 1 mL with the pump size's nominal displacement.
double defaultRevolutions(int pumpSize);

// A weighed amount in mg as µL at a density in g/mL (1 g/mL is 1 mg/µL).
double massToUl(double mg, double densityGPerMl);

// µL per revolution of a move of `microsteps` that delivered `volumeUl`.
double ulPerRevOf(double volumeUl, std::int32_t microsteps, int gearbox);

// Deviation of a displacement from the pump size's nominal one, in percent.
double deviationPercent(double ulPerRev, int pumpSize);

struct MeasurementSummary {
    int count = 0;
    double mean = 0.0;
    // The sample standard deviation; nothing for fewer than two values.
    std::optional<double> standardDeviation;
};
MeasurementSummary summarise(std::span<const double> values);

// The play found by aspirating in small steps after a dispense: the front
// moved back during the last step, so every microstep aspirated before it
// went into the play. µL at the displacement `ulPerRev`.
double backlashFromSteps(std::int64_t aspiratedMicrosteps, std::int32_t lastStepMicrosteps, double ulPerRev,
                         int gearbox);

// The play found from a pair of weighed moves of one count: a dispense that
// followed a dispense (no play), then an aspirate (the play lost).
double backlashFromPair(double dispensedUl, double aspiratedUl);
