// The Setup window: the two serial ports, the pump size, gearbox, measured
// displacement and backlash, applied to the settings in memory on Apply.
#pragma once

#include <array>

#include "platform/port/device_path.h"
#include "platform/ui/ui.h"

// Control ids.
inline constexpr int setupPumpPortList = 1200;
inline constexpr int setupValvePortList = 1201;
inline constexpr int setupPortNote = 1202;
inline constexpr int setupApplyButton = 1301;
inline constexpr int setupGearboxList = 1400;
inline constexpr int setupPumpSizeList = 1401;
inline constexpr int setupBacklashEnable = 1500;
inline constexpr int setupBacklashField = 1501;
inline constexpr int setupUlPerRevField = 1600;
inline constexpr int setupUseMeasured = 1601;

// The ports a port list offers: position k (k >= 1) of the list stands for
// port index[k - 1]; position 0 is "none".
struct PortChoice {
    std::array<int, port::portCount> index{};
    int count = 0;
    // The operator picked an entry since the list was filled: even a "none"
    // that was shown already is then a choice.
    bool picked = false;
};

inline constexpr const char* ulPerRevOutOfRangeText = "uL/rev. value is out of range";

// Apply's rule for a measured displacement typed as `text` (digits and points
// only): the value, rounded to single precision, lies within 5 % of the
// nominal displacement of pump size `size`.
bool measuredUlPerRevInRange(int size, const char* text);

// Values proposed by calibration, put into the open Setup window as the
// operator would type them, their boxes ticked; nothing is stored before the
// operator presses Apply. The displacement is shown for pump size `size`.
void proposeMeasuredUlPerRev(ui::Handle setup, int size, double ulPerRev);
void proposeBacklash(ui::Handle setup, double backlashUl);

ui::LResult setupWindowProc(ui::Handle window, unsigned message, ui::WParam wParam,
                            ui::LParam lParam);
