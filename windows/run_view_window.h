// The Run view: what the pump and the valve are doing now, plotted against
// time, and how far the method has come: the current row, the elapsed and the
// predicted remaining time of the repetition, and the method's check.
#pragma once

#include <string>

#include "platform/ui/ui.h"

namespace runview {
inline constexpr int rowField = 6001;
inline constexpr int repetitionField = 6002;
inline constexpr int elapsedField = 6003;
inline constexpr int remainingField = 6004;
inline constexpr int volumeField = 6005;
inline constexpr int flowField = 6006;
inline constexpr int valveField = 6007;
inline constexpr int checkField = 6008;
inline constexpr int pumpStateText = 6009;
inline constexpr int savePlotButton = 6020;
inline constexpr int saveDataButton = 6021;
// "Repeat [N] times" and its Run: the method runs N times, whatever the
// Method window's Repeat box says (0: until Reset).
inline constexpr int repeatCountField = 6022;
inline constexpr int runRepeatedButton = 6023;

// Where the three plots are drawn, in client pixels.
inline constexpr ui::Rect plotArea{8, 200, 622, 528};
} // namespace runview

// The net volume to the digits a microstep can resolve (three at 2432
// microsteps per µL), so the count the controller moved for 50 µL shows as
// 50.000, not 49.9997; never "-0".
std::string netVolumeText(double volumeUl, double stepsPerUl);

ui::LResult runViewWindowProc(ui::Handle window, unsigned message, ui::WParam wParam, ui::LParam lParam);
