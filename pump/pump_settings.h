// What the operator has chosen about the pump hardware, and the fixed tables
// of pump sizes and gearboxes.
#pragma once

#include <array>
#include <atomic>
#include <string_view>

inline constexpr int pumpSizeCount = 4;
// Motor microsteps per motor revolution at the controller's MS=256.
inline constexpr double microstepsPerMotorRev = 51200.0;
inline constexpr int gearboxCount = 4;

// The displacement and ratio tables are single precision on purpose: those
// values are what the calibration has always been computed from.
inline constexpr std::array<std::string_view, pumpSizeCount> pumpSizeName{"4", "100", "628", "750"};
inline constexpr std::array<float, pumpSizeCount> nominalUlPerRev{4.0f, 100.0f, 628.0f, 750.0f};

inline constexpr std::array<std::string_view, gearboxCount> gearboxName{"RX-GBA1", "RX-GBA2",
                                                                        "RX-GBA3", "RX-GBA4"};
// Motor revolutions per pump revolution.
inline constexpr std::array<float, gearboxCount> gearRatio{4.75f, 9.8596f, 14.915f, 22.5625f};

// Flow limits per pump size, µL/s. The 628 µL pump is slower on the second
// gearbox.
inline constexpr std::array<double, pumpSizeCount> minFlowLimitUlPerSec{0.000003, 0.00008333,
                                                                        0.0004166, 0.00004166};
inline constexpr std::array<double, pumpSizeCount> maxFlowLimitUlPerSec{6.667, 166.667, 833.334,
                                                                        833.334};
inline constexpr int slowPumpSize = 2;
inline constexpr int slowGearbox = 1;
inline constexpr double slowMaxFlowLimitUlPerSec = 583.334;

inline constexpr std::array<float, pumpSizeCount> defaultMeasuredUlPerRev{4.009f, 100.55f,
                                                                          628.436f, 750.046f};

struct PumpSettings {
    std::atomic<int> pumpSize{1};
    std::atomic<int> gearbox{0};
    std::atomic<int> useMeasuredUlPerRev{0};
    std::array<std::atomic<float>, pumpSizeCount> measuredUlPerRev{
        defaultMeasuredUlPerRev[0], defaultMeasuredUlPerRev[1], defaultMeasuredUlPerRev[2],
        defaultMeasuredUlPerRev[3]};
    std::atomic<int> backlashEnabled{0};
    std::atomic<double> backlashUl{1.0};
};
