#include "windows/test_window.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "app/messages.h"
#include "app/remote_control.h"
#include "app/window_registry.h"
#include "command/commands.h"
#include "command/flow_limits.h"
#include "command/refusal_box.h"
#include "core/core.h"
#include "core/lamp_state.h"
#include "core/motion.h"
#include "settings/number_text.h"
#include "windows/pump_state_line.h"
#include "windows/screen_state.h"
#include "windows/settings_summary.h"
#include "windows/shown_lamp.h"
#include "windows/typed_number.h"
#include "windows/valve_state_line.h"

namespace {

// The fields read at most this many characters.
constexpr int fieldReadSize = 50;
// The box around all four lamps, 69 to 349 across and 234 to 244 down, so a single invalidation
// covers them. It relies on testLampLeft running from left to right.
constexpr ui::Rect lampStrip{testLampLeft.front(), testLampTop, testLampLeft.back() + testLampSize,
                             testLampTop + testLampSize};
// The lamp state that lights each lamp, in the order of testLampLeft.
constexpr std::array<int, 4> lampLitBy{static_cast<int>(LampState::Ready),
                                       static_cast<int>(LampState::Dispensing),
                                       static_cast<int>(LampState::Aspirating),
                                       static_cast<int>(LampState::Waiting)};

std::size_t row(VolumeUnit unit) { return static_cast<std::size_t>(unit); }
std::size_t row(TimeUnit unit) { return static_cast<std::size_t>(unit); }

// printf "%<width>.<decimals>f" in the C locale: the toolkit may have switched
// the process to a locale with a decimal comma.
void formatPadded(std::span<char> out, double value, int width, int decimals) {
    std::array<char, 64> digits{};
    const int length = formatFixed(digits, value, decimals);
    // "10" at width 4 gets two leading blanks; a text already wider than the field gets none. The
    // upper bound keeps one byte for the terminator, so `out` must hold at least one character.
    const int pad = std::clamp(width - length, 0, static_cast<int>(out.size()) - 1);
    std::fill_n(out.begin(), pad, ' ');
    std::strncpy(out.data() + pad, digits.data(), out.size() - static_cast<std::size_t>(pad) - 1);
    out.back() = '\0';
}

void showNumber(ui::Handle window, int field, double value, int decimals) {
    std::array<char, 72> text{};
    formatPadded(text, value, 4, decimals);
    ui::setWindowText(ui::dlgItem(window, field), text.data());
}

// The field's number as typed, rounded to single precision.
double readField(ui::Handle window, int field) {
    return roundToSingle(readTypedField(ui::dlgItem(window, field), fieldReadSize).value);
}

void showFlowReadAs(ui::Handle window) {
    const TypedNumber typed = readTypedField(ui::dlgItem(window, testFlowField), fieldReadSize);
    std::array<char, 16> unit{};
    std::snprintf(unit.data(), unit.size(), "%s/%s", volumeUnitSymbol[row(screen.testFlowVolumeUnit)].data(),
                  timeUnitSymbol[row(screen.testFlowTimeUnit)].data());
    showReadAs(ui::dlgItem(window, testFlowReadAs), typed, roundToSingle(typed.value), unit.data());
}

void showFixedVolumeReadAs(ui::Handle window) {
    const TypedNumber typed = readTypedField(ui::dlgItem(window, testFixedVolumeField), fieldReadSize);
    showReadAs(ui::dlgItem(window, testFixedVolumeReadAs), typed, roundToSingle(typed.value),
               volumeUnitSymbol[row(screen.testFixedVolumeUnit)]);
}

// The names are added in the order of the enum values, so a list position can be cast straight
// back to its unit.
void fillList(ui::Handle list, std::span<const std::string_view> names, std::size_t selected) {
    for (std::string_view name : names) ui::addString(list, name);
    ui::setCurSel(list, static_cast<int>(selected));
}

void open(ui::Handle window) {
    fillList(ui::dlgItem(window, testFlowVolumeUnitList), volumeUnitName, row(screen.testFlowVolumeUnit));
    fillList(ui::dlgItem(window, testFlowTimeUnitList), timeUnitName, row(screen.testFlowTimeUnit));
    fillList(ui::dlgItem(window, testFixedVolumeUnitList), volumeUnitName, row(screen.testFixedVolumeUnit));
    showNumber(window, testFlowField, screen.testFlowValue, std::fmod(screen.testFlowValue, 1.0) == 0.0 ? 0 : 2);
    // The fixed volume field stores what it shows, so this rounds the value
    // to what the operator sees.
    showNumber(window, testFixedVolumeField, screen.testFixedVolume,
               std::fmod(screen.testFixedVolume, 1.0) == 0.0 ? 0 : 2);
    core.currentFlowUlPerSec = flowToUlPerSec(screen.testFlowValue, screen.testFlowVolumeUnit, screen.testFlowTimeUnit);
}

void flowFieldLeft(ui::Handle window) {
    const double candidate = readField(window, testFlowField);
    // Beyond single precision the number reads as an infinity, which no
    // pump can reach: it is refused like any other flow out of the limits.
    const double flow = flowToUlPerSec(candidate, screen.testFlowVolumeUnit, screen.testFlowTimeUnit);
    if (!flowWithinLimits(flow)) {
        showNumber(window, testFlowField, screen.testFlowValue, 4);
        showFlowLimitMessage(flow);
        return;
    }
    screen.testFlowValue = candidate;
    core.currentFlowUlPerSec = flow;
}

void flowUnitChosen(ui::Handle window, int list) {
    const ui::Handle control = ui::dlgItem(window, list);
    const int chosen = ui::curSel(control);
    if (chosen < 0 || chosen >= unitCount) return;
    const bool volumeList = list == testFlowVolumeUnitList;
    const VolumeUnit volumeUnit = volumeList ? static_cast<VolumeUnit>(chosen) : screen.testFlowVolumeUnit;
    const TimeUnit timeUnit = volumeList ? screen.testFlowTimeUnit : static_cast<TimeUnit>(chosen);
    const double flow = flowToUlPerSec(screen.testFlowValue, volumeUnit, timeUnit);
    if (!flowWithinLimits(flow)) {
        ui::setCurSel(control,
                      static_cast<int>(volumeList ? row(screen.testFlowVolumeUnit) : row(screen.testFlowTimeUnit)));
        showFlowLimitMessage(flow);
        return;
    }
    screen.testFlowVolumeUnit = volumeUnit;
    screen.testFlowTimeUnit = timeUnit;
    core.currentFlowUlPerSec = flow;
}

void fixedVolumeChanged(ui::Handle window) {
    const double volume = readField(window, testFixedVolumeField);
    // A number beyond single precision is no volume: the last one stays.
    if (std::isfinite(volume)) screen.testFixedVolume = volume;
}

void fixedVolumeUnitChosen(ui::Handle window) {
    const int chosen = ui::curSel(ui::dlgItem(window, testFixedVolumeUnitList));
    if (chosen >= 0 && chosen < unitCount) screen.testFixedVolumeUnit = static_cast<VolumeUnit>(chosen);
}

void drive(ui::Handle window, PumpDirection direction) {
    const double flow = core.currentFlowUlPerSec.load();
    const cmd::Result result =
        ui::isChecked(ui::dlgItem(window, testFixedVolumeEnable))
            ? cmd::movePump(flow, roundToSingle(volumeToUl(screen.testFixedVolume, screen.testFixedVolumeUnit)), direction)
            : cmd::runPump(flow, direction, cmd::RunBy::TestWindow);
    cmd::showRefusal(result, window);
}

void paintLamps(ui::Handle window) {
    const int state = shownLampState();
    // Washing has no lamp here: nothing is drawn, so the lamps keep their look.
    if (state < 0 || state > static_cast<int>(LampState::Ready)) return;
    for (std::size_t i = 0; i < testLampLeft.size(); ++i) {
        const ui::Rect lamp{testLampLeft[i], testLampTop, testLampLeft[i] + testLampSize,
                            testLampTop + testLampSize};
        ui::drawRectangle(window, lamp, lampLitBy[i] == state ? lampLit : lampUnlit);
    }
}

void showSummary(ui::Handle window) {
    std::array<char, settingsSummarySize> line{};
    copySettingsSummary(line.data(), settingsSummarySize);
    ui::setWindowText(ui::dlgItem(window, testSummaryText), line.data());
}

// Shared by the window's own cancel command and closeTestWindow. The pump is stopped before the
// window with its stop button goes away.
void close(ui::Handle window) {
    stopPump();
    ui::destroyWindow(window);
    windowRegistry.testWindow = ui::nullHandle;
}

ui::LResult command(ui::Handle window, int id, unsigned notification) {
    switch (id) {
    case testFlowField:
        if (notification == ui::EN_KILLFOCUS) flowFieldLeft(window);
        if (notification == ui::EN_CHANGE) showFlowReadAs(window);
        return 1;
    case testFlowVolumeUnitList:
    case testFlowTimeUnitList:
        if (notification == ui::CBN_SELCHANGE) {
            flowUnitChosen(window, id);
            // The line names the unit as well as the number, so it is rewritten after a pick.
            // Coming second, it shows the old unit again if the pick was refused.
            showFlowReadAs(window);
        }
        return 1;
    case testFixedVolumeField:
        if (notification == ui::EN_CHANGE) {
            fixedVolumeChanged(window);
            showFixedVolumeReadAs(window);
        }
        return 1;
    case testFixedVolumeUnitList:
        if (notification == ui::CBN_SELCHANGE) {
            fixedVolumeUnitChosen(window);
            showFixedVolumeReadAs(window);
        }
        return 1;
    case testDispenseButton: drive(window, PumpDirection::Dispense); return 1;
    case testAspirateButton: drive(window, PumpDirection::Aspirate); return 1;
    case testStopButton: (void)cmd::stop(); return 1;
    case ui::IDCANCEL: close(window); return 1;
    default: return 0;
    }
}

} // namespace

// Scales to µL first, then divides by the seconds in the time unit: 36 mL/h is 36 * 10^3 / 3600 =
// 10 µL/s.
double flowToUlPerSec(double value, VolumeUnit volumeUnit, TimeUnit timeUnit) {
    const double ul = value * std::pow(10.0, volumeUnitExponent[row(volumeUnit)]);
    return ul / timeUnitSeconds[row(timeUnit)];
}

double volumeToUl(double value, VolumeUnit volumeUnit) {
    return value * std::pow(10.0, volumeUnitExponent[row(volumeUnit)]);
}

void showFlowLimitMessage(double flowUlPerSec) {
    ui::messageBox(windowRegistry.mainWindow.load(), flowLimitText(flowUlPerSec), "fyi");
}

void closeTestWindow() {
    // Does nothing when no Test window is registered, so quitting need not check first.
    if (const ui::Handle window = windowRegistry.testWindow.load(); window != ui::nullHandle) close(window);
}

namespace {
// Outlives the window, which is why opening the window calls forget() before anything is painted.
LampRepaintRequest lampRepaint;
} // namespace

ui::LResult testWindowProc(ui::Handle window, unsigned message, ui::WParam wParam, ui::LParam) {
    switch (message) {
    case ui::WM_INITDIALOG:
        lampRepaint.forget();
        open(window);
        showPumpStateLine(window, testPumpStateText, true);
        showValveStateLine(window, testValveStateText);
        if (const std::string title = remoteTitle("Test"); title != "Test") ui::setWindowText(window, title);
        return 1;
    case ui::WM_PAINT:
        paintLamps(window);
        return 1;
    case ui::WM_COMMAND:
        return command(window, static_cast<int>(ui::lowWord(wParam)), ui::highWord(wParam));
    case ui::WM_USER:
        if (ui::lowWord(wParam) == msg::repaintLamps) {
            if (lampRepaint.stateChanged(shownLampState())) ui::invalidateRect(window, &lampStrip, false);
            showPumpStateLine(window, testPumpStateText, true);
            showValveStateLine(window, testValveStateText);
        }
        else if (ui::lowWord(wParam) == msg::showSummary) showSummary(window);
        return 1;
    default:
        return 0;
    }
}
