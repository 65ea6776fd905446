#include "windows/calibrate_window.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <optional>
#include <span>
#include <string>
#include <utility>

#include "app/messages.h"
#include "app/window_registry.h"
#include "command/audit.h"
#include "command/commands.h"
#include "command/refusal_box.h"
#include "core/calibration.h"
#include "core/controller_init.h"
#include "core/core.h"
#include "core/motion.h"
#include "core/motion_state.h"
#include "platform/process/start_directory.h"
#include "pump/calibration_math.h"
#include "pump/calibration_record.h"
#include "pump/motor_count.h"
#include "pump/pump_settings.h"
#include "serial/channel.h"
#include "settings/number_text.h"
#include "windows/calibration_move.h"
#include "windows/pump_state_line.h"
#include "windows/setup_window.h"
#include "windows/test_window.h"
#include "windows/typed_number.h"

namespace {

constexpr int fieldReadSize = 40;
// Default flow, µL/min, at most half of what the pump may run.
constexpr double defaultFlowUlPerMin = 1000.0;
// Default backlash move and step, in revolutions of the pump head.
constexpr double backlashMoveRevolutions = 0.2;
constexpr double backlashStepRevolutions = 0.001;

// One series of displacement measurements: dispenses of one count on one
// pump size and gearbox, each followed by the amount the operator weighed.
struct Series {
    int pumpSize = -1;
    int gearbox = -1;
    std::int32_t microsteps = 0;
    double revolutions = 0.0;
    double flowUlPerMin = 0.0;
    std::array<double, calMaxMeasurements> volumesUl{};
    int count = 0;
    bool awaitingAmount = false; // a dispense went out and its amount is not recorded yet

    std::span<const double> volumes() const { return {volumesUl.data(), static_cast<std::size_t>(count)}; }
};

// The backlash measurement under way: the play lies on the dispense side
// after a dispense, and every aspirate step counts until the front moves.
struct BacklashSearch {
    int pumpSize = -1;
    int gearbox = -1;
    bool preloaded = false;
    std::int64_t aspiratedMicrosteps = 0;
    std::int32_t lastStepMicrosteps = 0;
    int steps = 0;
    std::int32_t pairMicrosteps = 0; // the dispense the pair's aspirate repeats
    std::optional<double> resultUl;
};

// The window's only state: what was measured since it opened, and whether a
// dispense of the series is still under way. UI thread only.
Series series;
BacklashSearch backlash;
bool dispenseUnderWay = false;
// What the status line says once a backlash move has ended; empty when none runs.
std::string backlashEndText;

ui::Handle item(ui::Handle window, int id) { return ui::dlgItem(window, id); }

void say(ui::Handle window, const char* text) { ui::setWindowText(item(window, calStatusText), text); }

std::string number(double value, int decimals) {
    std::array<char, 64> text{};
    formatFixed(text, value, decimals);
    return text.data();
}

// Up to four decimals, without trailing zeros: "10", "2.5".
std::string shortNumber(double value) {
    std::string text = number(value, 4);
    text.erase(text.find_last_not_of('0') + 1);
    if (text.back() == '.') text.pop_back();
    return text;
}

std::string signedNumber(double value, int decimals) {
    return (value >= 0.0 ? "+" : "") + number(value, decimals);
}

// Digits and points only, as Setup takes its numbers, a decimal comma read as
// the point; nothing when empty.
std::optional<double> readNumber(ui::Handle window, int field) {
    std::array<char, fieldReadSize> text{};
    ui::getWindowText(item(window, field), text.data(), fieldReadSize);
    decimalCommaToPoint(text);
    if (text[0] == '\0' || std::strspn(text.data(), "0123456789.") != std::strlen(text.data())) return std::nullopt;
    return parseDouble(text.data());
}

// A weighed or read amount in µL, through the density when it is in mg.
std::optional<double> readAmountUl(ui::Handle window, int field) {
    const std::optional<double> amount = readNumber(window, field);
    if (!amount) return std::nullopt;
    if (ui::curSel(item(window, calAmountUnitList)) != calUnitMilligram) return amount;
    const std::optional<double> density = readNumber(window, calDensityField);
    if (!density || !(*density > 0.0)) return std::nullopt;
    return massToUl(*amount, *density);
}

int currentSize() { return core.pumpSettings.pumpSize.load(); }
int currentGearbox() { return core.pumpSettings.gearbox.load(); }

// Microsteps per µL with the nominal displacement, whatever Setup uses:
// a measurement must not depend on the value it measures.
double nominalStepsPerUl() { return nominalMicrostepsPerUl(currentSize(), currentGearbox()); }

// The command's refusal, said in the window or shown in its box.
bool refusedBy(ui::Handle window, const cmd::Result& result) {
    if (result.done()) return false;
    if (result.boxed()) cmd::showRefusal(result, window);
    else say(window, result.text.c_str());
    return true;
}

// Refused as the program refuses any other pump action: silently (with a
// word in the window) during an initialisation, with the Init window's text
// without a port, and while the pump still moves.
bool motionRefused(ui::Handle window) { return refusedBy(window, cmd::calibrationMayMove()); }

// The move at the flow field's rate; false (and the reason told) when the
// pump may not run at it.
bool moved(ui::Handle window, std::int32_t microsteps, PumpDirection direction) {
    const std::optional<double> flowUlPerMin = readNumber(window, calFlowField);
    if (!flowUlPerMin) {
        say(window, "Type the flow in uL/min.");
        return false;
    }
    if (refusedBy(window, cmd::calibrationMove(*flowUlPerMin, microsteps, direction))) return false;
    noteCalibrationMoveSent(*flowUlPerMin, direction);
    return true;
}

// A volume field as a count with the nominal displacement.
std::optional<std::int32_t> readMicrosteps(ui::Handle window, int field) {
    const std::optional<double> volume = readNumber(window, field);
    if (!volume) return std::nullopt;
    const double microsteps = *volume * nominalStepsPerUl();
    if (!makesAMotion(microsteps)) return std::nullopt;
    return motorCount(microsteps);
}

void showMeasurements(ui::Handle window) {
    const ui::Handle list = item(window, calMeasurementList);
    ui::resetContent(list);
    for (int i = 0; i < series.count; ++i) {
        const double volume = series.volumesUl[static_cast<std::size_t>(i)];
        const double ulPerRev = ulPerRevOf(volume, series.microsteps, series.gearbox);
        const std::string line = std::to_string(i + 1) + ":  " + number(volume, 4) + " uL   " +
                                 number(ulPerRev, 4) + " uL/rev   " +
                                 signedNumber(deviationPercent(ulPerRev, series.pumpSize), 3) + " %";
        ui::addString(list, line);
    }
    std::string result;
    if (series.count > 0) {
        const MeasurementSummary summary = summarise(series.volumes());
        const double mean = summary.mean / revolutionsOf(series.microsteps, series.gearbox);
        result = "Mean " + number(mean, 4) + " uL/rev, " +
                 signedNumber(deviationPercent(mean, series.pumpSize), 3) + " % from nominal";
        if (summary.standardDeviation)
            result += ", s.d. " +
                      number(*summary.standardDeviation / revolutionsOf(series.microsteps, series.gearbox), 4) +
                      " uL/rev";
        result += ", n = " + std::to_string(series.count);
    }
    ui::setWindowText(item(window, calDisplacementText), result);
}

// The displacement measured in this window, if any, in µL/rev.
std::optional<double> measuredUlPerRev() {
    if (series.count == 0) return std::nullopt;
    return summarise(series.volumes()).mean / revolutionsOf(series.microsteps, series.gearbox);
}

std::optional<double> sampleDeviationUlPerRev() {
    const std::optional<double> sd = summarise(series.volumes()).standardDeviation;
    if (!sd) return std::nullopt;
    return *sd / revolutionsOf(series.microsteps, series.gearbox);
}

std::string recordPath() {
    const std::string name(calibrationFileName);
    return startDirectory[0] == '\0' ? name : std::string(startDirectory.data()) + "/" + name;
}

void showHistory(ui::Handle window) {
    const ui::Handle list = item(window, calHistoryList);
    ui::resetContent(list);
    for (const std::string& line : recentCalibrations(recordPath().c_str(), calShownRecords)) ui::addString(list, line);
}

void showNumberIn(ui::Handle window, int field, double value, int decimals) {
    ui::setWindowText(item(window, field), number(value, decimals));
}

void open(ui::Handle window) {
    series = {};
    backlash = {};
    dispenseUnderWay = false;
    const int size = currentSize();
    const double nominal =
        size >= 0 && size < pumpSizeCount ? static_cast<double>(nominalUlPerRev[static_cast<std::size_t>(size)]) : 0.0;
    showNumberIn(window, calRevolutionsField, defaultRevolutions(size), 0);
    const double flow = std::min(defaultFlowUlPerMin, std::floor(calibration().maxFlowUlPerMin / 2.0));
    showNumberIn(window, calFlowField, flow, 0);
    const ui::Handle units = item(window, calAmountUnitList);
    ui::addString(units, "uL");
    ui::addString(units, "mg");
    ui::setCurSel(units, calUnitMicrolitre);
    showNumberIn(window, calDensityField, waterDensityGPerMl, 4);
    showNumberIn(window, calBacklashVolumeField, nominal * backlashMoveRevolutions, 2);
    showNumberIn(window, calBacklashStepField, nominal * backlashStepRevolutions, 4);
    showHistory(window);
}

// The limit the typed revolutions broke: at least one microstep, at most what
// one move's count carries.
std::string revolutionsRefusal(const std::optional<double>& revolutions) {
    const double most = std::floor(largestMotorCount / microstepsPerPumpRev(currentGearbox()));
    if (revolutions && *revolutions * microstepsPerPumpRev(currentGearbox()) > largestMotorCount)
        return "Type at most " + shortNumber(most) + " revolutions: one move is at most 2147483647 microsteps.";
    return "Type the revolutions: at least one microstep.";
}

// Measurements of another pump size or gearbox than Setup's now measure
// nothing for it: they are dropped, and the operator told. True when dropped.
bool seriesOfAnotherPump(ui::Handle window) {
    const bool seriesStale = series.pumpSize >= 0 && (series.pumpSize != currentSize() || series.gearbox != currentGearbox());
    const bool backlashStale =
        backlash.pumpSize >= 0 && (backlash.pumpSize != currentSize() || backlash.gearbox != currentGearbox());
    if (!seriesStale && !backlashStale) return false;
    if (seriesStale) series = {};
    if (backlashStale) backlash = {};
    dispenseUnderWay = false;
    showMeasurements(window);
    ui::setWindowText(item(window, calBacklashText), "");
    say(window, "The pump size or gearbox changed in Setup: a new series begins.");
    return true;
}

void dispense(ui::Handle window) {
    seriesOfAnotherPump(window);
    if (motionRefused(window)) return;
    const std::optional<double> revolutions = readNumber(window, calRevolutionsField);
    const std::optional<std::int32_t> count =
        revolutions ? revolutionCount(*revolutions, currentGearbox()) : std::nullopt;
    if (!count) {
        say(window, revolutionsRefusal(revolutions).c_str());
        return;
    }
    // After an aspirate the motor first takes up the play: that dispense
    // delivers less than its revolutions and measures nothing.
    const bool playTakenUp = core.motionState.lastMoveForward.load() != 0;
    if (!moved(window, *count, PumpDirection::Dispense)) return;
    // Another count, pump size or gearbox measures something else: a new series.
    if (series.microsteps != *count || series.pumpSize != currentSize() || series.gearbox != currentGearbox())
        series = {};
    series.pumpSize = currentSize();
    series.gearbox = currentGearbox();
    series.microsteps = *count;
    series.revolutions = *revolutions;
    series.flowUlPerMin = *readNumber(window, calFlowField);
    series.awaitingAmount = playTakenUp;
    dispenseUnderWay = true;
    // Any dispense leaves the play on the dispense side.
    backlash.preloaded = true;
    backlash.pumpSize = currentSize();
    backlash.gearbox = currentGearbox();
    backlash.aspiratedMicrosteps = 0;
    backlash.steps = 0;
    backlash.pairMicrosteps = 0;
    showMeasurements(window);
    const std::string text = "Dispensing " + shortNumber(*revolutions) + " revolutions (" + std::to_string(*count) +
                             " microsteps).\n" +
                             (playTakenUp ? "Wait until the pump has stopped, then weigh."
                                          : "This first dispense takes up the play: dispense again to measure.");
    say(window, text.c_str());
}

void record(ui::Handle window) {
    if (seriesOfAnotherPump(window)) return;
    if (!series.awaitingAmount) {
        say(window, "Dispense first, then type the amount delivered.");
        return;
    }
    // What is weighed before the pump has stopped is not what the dispense delivers.
    if (core.motionState.pumpMoving.load() != 0) {
        say(window, "Wait until the pump has stopped, then weigh.");
        return;
    }
    const std::optional<double> volume = readAmountUl(window, calAmountField);
    if (!volume || !(*volume > 0.0)) {
        say(window, "Type the amount delivered (and a density above 0 for mg).");
        return;
    }
    if (series.count == calMaxMeasurements) {
        say(window, "The series is full: Clear it to measure again.");
        return;
    }
    series.volumesUl[static_cast<std::size_t>(series.count++)] = *volume;
    series.awaitingAmount = false;
    ui::setWindowText(item(window, calAmountField), "");
    showMeasurements(window);
    say(window, "Recorded. Dispense again to repeat the measurement.");
}

void clearSeries(ui::Handle window) {
    series = {};
    showMeasurements(window);
    say(window, "");
}

void showBacklash(ui::Handle window, const std::string& how) {
    const std::string text = "Backlash " + number(*backlash.resultUl, 6) + " uL" + how;
    ui::setWindowText(item(window, calBacklashText), text);
}

void backlashDispense(ui::Handle window) {
    if (motionRefused(window)) return;
    const std::optional<std::int32_t> count = readMicrosteps(window, calBacklashVolumeField);
    if (!count) {
        say(window, "Type the volume to dispense: at least one microstep.");
        return;
    }
    // Only a dispense after a dispense delivers its whole volume, as the pair needs.
    const bool playTakenUp = core.motionState.lastMoveForward.load() != 0;
    if (!moved(window, *count, PumpDirection::Dispense)) return;
    series.awaitingAmount = false;
    backlash.preloaded = true;
    backlash.pumpSize = currentSize();
    backlash.gearbox = currentGearbox();
    backlash.aspiratedMicrosteps = 0;
    backlash.steps = 0;
    backlash.pairMicrosteps = playTakenUp ? *count : 0;
    backlashEndText = playTakenUp ? "Dispensed.\nAspirate in steps until the front moves back, or weigh and Aspirate."
                                  : "Dispensed: the play is taken up.\nAspirate in steps until the front moves back; for "
                                    "the pair, dispense again.";
    say(window, "Dispensing the backlash volume.\nWait until the pump has stopped.");
}

void aspirateStep(ui::Handle window) {
    if (!backlash.preloaded) {
        say(window, "Dispense first, so that the play lies on the dispense side.");
        return;
    }
    if (motionRefused(window)) return;
    const std::optional<std::int32_t> step = readMicrosteps(window, calBacklashStepField);
    if (!step) {
        say(window, "Type the step: at least one microstep.");
        return;
    }
    if (!moved(window, *step, PumpDirection::Aspirate)) return;
    series.awaitingAmount = false;
    backlash.pairMicrosteps = 0;
    backlash.aspiratedMicrosteps += *step;
    backlash.lastStepMicrosteps = *step;
    ++backlash.steps;
    const std::string text = "Step " + std::to_string(backlash.steps) + ": " +
                             std::to_string(backlash.aspiratedMicrosteps) +
                             " microsteps aspirated.\nPress Front moved when the liquid front moves back.";
    say(window, text.c_str());
}

// The displacement that turns lost microsteps into µL: the one measured here
// on the same pump and gearbox, else the nominal one.
double backlashUlPerRev() {
    if (const std::optional<double> measured = measuredUlPerRev();
        measured && series.pumpSize == backlash.pumpSize && series.gearbox == backlash.gearbox)
        return *measured;
    return nominalUlPerRev[static_cast<std::size_t>(std::clamp(backlash.pumpSize, 0, pumpSizeCount - 1))];
}

void frontMoved(ui::Handle window) {
    if (backlash.steps == 0) {
        say(window, "Dispense, then aspirate in steps first.");
        return;
    }
    const double ulPerRev = backlashUlPerRev();
    backlash.resultUl =
        backlashFromSteps(backlash.aspiratedMicrosteps, backlash.lastStepMicrosteps, ulPerRev, backlash.gearbox);
    showBacklash(window, " (" + std::to_string(backlash.aspiratedMicrosteps - backlash.lastStepMicrosteps) +
                             " microsteps lost in " + std::to_string(backlash.steps) + " steps, at " +
                             number(ulPerRev, 4) + " uL/rev)");
    backlash.preloaded = false;
    backlash.steps = 0;
    backlash.aspiratedMicrosteps = 0;
    say(window, "");
}

void pairAspirate(ui::Handle window) {
    if (backlash.pairMicrosteps == 0) {
        say(window, "Dispense the backlash volume first.");
        return;
    }
    if (motionRefused(window)) return;
    if (!moved(window, backlash.pairMicrosteps, PumpDirection::Aspirate)) return;
    series.awaitingAmount = false;
    backlash.preloaded = false;
    backlash.pairMicrosteps = 0;
    backlashEndText = "Aspirated the same volume. Type both amounts, then Compute.";
    say(window, "Aspirating the same volume.\nWait until the pump has stopped, then weigh.");
}

void computePair(ui::Handle window) {
    const std::optional<double> dispensed = readAmountUl(window, calDispensedField);
    const std::optional<double> aspirated = readAmountUl(window, calAspiratedField);
    if (!dispensed || !aspirated) {
        say(window, "Type the amounts dispensed and aspirated.");
        return;
    }
    const double lost = backlashFromPair(*dispensed, *aspirated);
    if (lost < 0.0) {
        say(window, "More came back than went out: weigh the pair again.");
        return;
    }
    backlash.resultUl = lost;
    showBacklash(window, " (from a dispense and an aspirate)");
    say(window, "");
}

// The cycle's word that the pump's motion changed: the end of a dispense
// of the series is the moment to weigh.
void motionChanged(ui::Handle window) {
    if (seriesOfAnotherPump(window)) return;
    if (core.motionState.pumpMoving.load() != 0) return;
    if (!backlashEndText.empty()) say(window, std::exchange(backlashEndText, {}).c_str());
    if (!dispenseUnderWay) return;
    dispenseUnderWay = false;
    say(window, series.awaitingAmount ? "The pump has stopped: weigh now, type the amount delivered, then Record."
                                      : "The play is taken up: dispense again to measure.");
}

// The pump was stopped, from here or from anywhere else.
void moveStopped(ui::Handle window) {
    dispenseUnderWay = false;
    backlashEndText.clear();
    // A move cut short measures nothing.
    series.awaitingAmount = false;
    backlash.preloaded = false;
    backlash.pairMicrosteps = 0;
    say(window, "Stopped. The move that was cut short is no measurement.");
}

// `withDisplacement` false: the displacement was refused by Setup's rule, so
// only the backlash goes into the record.
bool writeRecord(bool withDisplacement) {
    CalibrationRecord entry;
    entry.at = std::time(nullptr);
    entry.pumpSize = series.count > 0 ? series.pumpSize : currentSize();
    entry.gearbox = series.count > 0 ? series.gearbox : currentGearbox();
    entry.revolutions = series.revolutions;
    entry.microsteps = series.microsteps;
    entry.flowUlPerMin = series.flowUlPerMin;
    if (withDisplacement) {
        entry.volumesUl = series.volumes();
        entry.meanUlPerRev = measuredUlPerRev();
        entry.sdUlPerRev = sampleDeviationUlPerRev();
        if (entry.meanUlPerRev) entry.deviationPercent = deviationPercent(*entry.meanUlPerRev, series.pumpSize);
    }
    entry.backlashUl = backlash.resultUl;
    return appendCalibrationRecord(recordPath().c_str(), entry);
}

void useValues(ui::Handle window) {
    if (seriesOfAnotherPump(window)) return;
    const std::optional<double> ulPerRev = measuredUlPerRev();
    if (!ulPerRev && !backlash.resultUl) {
        say(window, "Nothing measured yet.");
        return;
    }
    // Judged as Apply will judge the text it finds in the field; a refused
    // value goes neither into Setup nor into the record.
    const bool displacementAccepted = ulPerRev && measuredUlPerRevInRange(series.pumpSize, number(*ulPerRev, 4).c_str());
    if (ulPerRev && !displacementAccepted) ui::messageBox(window, ulPerRevOutOfRangeText, "Error");
    const bool recorded = !(displacementAccepted || backlash.resultUl) || writeRecord(displacementAccepted);
    if (!recorded) ui::messageBox(window, "The calibration could not be added to calibrations.csv.", "Error");
    std::string offered;
    if (displacementAccepted) offered = "displacement " + number(*ulPerRev, 4) + " uL/rev";
    if (backlash.resultUl) offered += (offered.empty() ? "backlash " : ", backlash ") + number(*backlash.resultUl, 4) + " uL";
    if (!offered.empty())
        cmd::audit("calibration use: " + offered,
                   recorded ? cmd::done("Recorded in calibrations.csv and offered to Setup for Apply.")
                            : cmd::failed(cmd::code::writeFailed, "Not recorded in calibrations.csv."));
    showHistory(window);
    if (windowRegistry.setupWindow.load() == ui::nullHandle)
        ui::sendMessage(windowRegistry.mainWindow.load(), ui::WM_COMMAND, msg::cmdSetup, 0);
    const ui::Handle setup = windowRegistry.setupWindow.load();
    if (setup == ui::nullHandle) {
        say(window, "The Setup window cannot open now.");
        return;
    }
    if (displacementAccepted) proposeMeasuredUlPerRev(setup, series.pumpSize, *ulPerRev);
    if (backlash.resultUl) proposeBacklash(setup, *backlash.resultUl);
    ui::bringToFront(setup);
    say(window, "Review the values in the Setup window and press Apply there.");
}

void close(ui::Handle window) {
    ui::destroyWindow(window);
    windowRegistry.calibrateWindow = ui::nullHandle;
}

ui::LResult command(ui::Handle window, int id) {
    switch (id) {
    case calDispenseButton: dispense(window); return 1;
    case calRecordButton: record(window); return 1;
    case calClearButton: clearSeries(window); return 1;
    case calBacklashDispenseButton: backlashDispense(window); return 1;
    case calAspirateStepButton: aspirateStep(window); return 1;
    case calFrontMovedButton: frontMoved(window); return 1;
    case calBacklashAspirateButton: pairAspirate(window); return 1;
    case calComputeButton: computePair(window); return 1;
    case calUseButton: useValues(window); return 1;
    case calStopButton:
        (void)cmd::stop();
        moveStopped(window);
        return 1;
    case ui::IDCANCEL: close(window); return 1;
    default: return 0;
    }
}

} // namespace

ui::LResult calibrateWindowProc(ui::Handle window, unsigned message, ui::WParam wParam, ui::LParam) {
    switch (message) {
    case ui::WM_INITDIALOG:
        open(window);
        showPumpStateLine(window, calPumpStateText);
        return 1;
    case ui::WM_USER:
        if (ui::lowWord(wParam) == msg::calibrationMoveStopped) moveStopped(window);
        if (ui::lowWord(wParam) == msg::repaintLamps) {
            showPumpStateLine(window, calPumpStateText);
            motionChanged(window);
        }
        return 1;
    case ui::WM_COMMAND:
        // Edit notifications share the message; only clicks act.
        if (ui::highWord(wParam) != ui::BN_CLICKED) return 0;
        return command(window, static_cast<int>(ui::lowWord(wParam)));
    default:
        return 0;
    }
}
