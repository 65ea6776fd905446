// The Test window: runs the pump at a flow or moves a fixed volume by hand,
// within the flow limits of the chosen pump, and shows the pump lamps.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/ui/ui.h"

// Row numbers of the unit lists.
enum class VolumeUnit : std::int32_t { Nanoliter = 0, Microliter = 1, Milliliter = 2 };
enum class TimeUnit : std::int32_t { Second = 0, Minute = 1, Hour = 2 };

inline constexpr int unitCount = 3;
inline constexpr std::array<std::string_view, unitCount> volumeUnitName{"Nanoliter", "Microliter",
                                                                        "Milliliter"};
inline constexpr std::array<int, unitCount> volumeUnitExponent{-3, 0, 3};
inline constexpr std::array<std::string_view, unitCount> timeUnitName{"Second", "Minute", "Hour"};
inline constexpr std::array<int, unitCount> timeUnitSeconds{1, 60, 3600};
// The units as the "read as" lines write them.
inline constexpr std::array<std::string_view, unitCount> volumeUnitSymbol{"nL", "µL", "mL"};
inline constexpr std::array<std::string_view, unitCount> timeUnitSymbol{"s", "min", "h"};

// Control ids.
inline constexpr int testFlowVolumeUnitList = 2002;
inline constexpr int testFlowTimeUnitList = 2003;
inline constexpr int testFlowField = 2004;
inline constexpr int testDispenseButton = 2005;
inline constexpr int testAspirateButton = 2006;
inline constexpr int testStopButton = 2007;
inline constexpr int testFixedVolumeField = 2008;
inline constexpr int testFixedVolumeUnitList = 2009;
inline constexpr int testFixedVolumeEnable = 2010;
inline constexpr int testSummaryText = 2011;
// Under each field: what the window read from it, when that was not plain.
inline constexpr int testFlowReadAs = 2020;
inline constexpr int testFixedVolumeReadAs = 2021;
inline constexpr int testPumpStateText = 2030;
inline constexpr int testValveStateText = 2031;

// The lamps, client pixels: one square per lamp from (left, top) to
// (left + size, top + size), in the order Ready, Dispensing, Aspirating, Wait.
inline constexpr std::array<int, 4> testLampLeft{69, 159, 249, 339};
inline constexpr int testLampTop = 234;
inline constexpr int testLampSize = 10;
inline constexpr ui::Color lampLit{0, 255, 0};
inline constexpr ui::Color lampUnlit{255, 255, 255};

// µL/s of a flow given in the units of the lists.
double flowToUlPerSec(double value, VolumeUnit volumeUnit, TimeUnit timeUnit);
// µL of a volume given in the unit of the list.
double volumeToUl(double value, VolumeUnit volumeUnit);
// Tells the operator the limit that `flowUlPerSec` (rejected) broke.
void showFlowLimitMessage(double flowUlPerSec);
// Quit: the pump stopped and the window closed.
void closeTestWindow();

ui::LResult testWindowProc(ui::Handle window, unsigned message, ui::WParam wParam,
                           ui::LParam lParam);
