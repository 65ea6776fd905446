#include "windows/run_view_window.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "app/messages.h"
#include "app/window_registry.h"
#include "command/commands.h"
#include "command/pump_state.h"
#include "command/refusal_box.h"
#include "core/calibration.h"
#include "core/core.h"
#include "core/delivery_tally.h"
#include "core/event_gate.h"
#include "core/method_runner.h"
#include "core/motion.h"
#include "core/motion_state.h"
#include "core/run_position.h"
#include "method/method_prediction.h"
#include "method/method_table.h"
#include "method/step_record.h"
#include "platform/clock/clock.h"
#include "pump/pump_settings.h"
#include "settings/file_replace.h"
#include "valve/valve_commands.h"
#include "windows/calibration_move.h"
#include "windows/pump_state_line.h"
#include "windows/run_trace.h"

using namespace runview;

namespace {

constexpr ui::Color white{255, 255, 255};
constexpr ui::Color ink{0, 0, 0};
constexpr ui::Color volumeColour{0, 90, 200};
constexpr ui::Color flowColour{200, 60, 0};
constexpr ui::Color valveColour{0, 140, 60};
constexpr int axisMargin = 58;
constexpr int plotGap = 10;
constexpr double shortestSpanSeconds = 20.0;

// One Run view at a time; the UI thread alone touches this.
struct ViewState {
    RunTrace trace;
    double traceStart = 0.0;
    std::uint32_t lastTick = 0;
    double nowSeconds = 0.0;
    int lastMode = 0;
    int lastStep = -1;
    double rowStart = 0.0;
    int valvePosition = 0;
    bool twoPositionValve = false;
    // Nothing moves and no method runs: the picture stands still until
    // something moves again, which begins a new one.
    bool resting = false;
    MethodPrediction prediction;
    // The volume: the moves the controller finished since the trace began,
    // the one under way as far as its flow has taken it, and continuous runs.
    double finishedAtStart = 0.0;
    double continuousUl = 0.0;
    double movingSince = -1.0;
    double lastLook = 0.0;
    // When the plots were last asked to repaint; their points, kept between
    // pictures so that a picture allocates nothing.
    double lastPicture = -1.0;
    std::vector<ui::Point> points;
};
ViewState view;

// Ten pictures a second draw the run smoothly; the samples are taken on every
// look. A little under 0.1 s, so every second pass of the cycle repaints.
constexpr double pictureIntervalSeconds = 0.09;

// Without the C library's locale path; short enough for the string's own room.
std::string fixed(double value, int decimals) {
    std::array<char, 64> text{};
    const auto [end, failed] = std::to_chars(text.data(), text.data() + text.size(), value, std::chars_format::fixed, decimals);
    return failed == std::errc{} ? std::string(text.data(), end) : std::string("-");
}

std::string volumeText(double volumeUl) { return netVolumeText(volumeUl, calibration().stepsPerUl); }

// Durations beyond this many seconds (over a century) show as this many.
constexpr double longestShownSeconds = 4e9;

std::string duration(double seconds) {
    // In double until it is known to fit: a remaining time may be huge, or
    // not a number at all.
    if (!(seconds < longestShownSeconds)) seconds = std::isnan(seconds) ? 0.0 : longestShownSeconds;
    const auto whole = static_cast<std::int64_t>(std::max(0.0, seconds) + 0.5);
    std::array<char, 32> text{};
    char* at = text.data();
    const auto twoDigits = [&at](std::int64_t value) {
        *at++ = static_cast<char>('0' + value / 10);
        *at++ = static_cast<char>('0' + value % 10);
    };
    // h:mm:ss from an hour on, else m:ss.
    if (whole >= 3600) {
        at = std::to_chars(at, text.data() + text.size(), whole / 3600).ptr;
        *at++ = ':';
        twoDigits(whole / 60 % 60);
    } else {
        at = std::to_chars(at, text.data() + text.size(), whole / 60).ptr;
    }
    *at++ = ':';
    twoDigits(whole % 60);
    return std::string(text.data(), at);
}

// Only a change reaches the field, so the view costs little at twenty looks a second.
void show(ui::Handle window, int id, const std::string& text) {
    const ui::Handle field = ui::dlgItem(window, id);
    if (ui::windowText(field) != text) ui::setWindowText(field, text);
}

double secondsSince(std::uint32_t tick) { return static_cast<double>(tickCount() - tick) / 1000.0; }

void advanceClock() {
    const std::uint32_t now = tickCount();
    view.nowSeconds += static_cast<double>(now - view.lastTick) / 1000.0;
    view.lastTick = now;
}

std::string checkText() {
    const MethodPrediction& p = view.prediction;
    if (p.rowCount == 0) return "No method.";
    std::string text = "One repetition: " + std::to_string(p.rowCount) + (p.rowCount == 1 ? " row, " : " rows, ") + duration(p.seconds) +
                       " (" + fixed(p.seconds, 1) + " s), dispenses " + fixed(p.dispensedUl, 4) +
                       " uL, aspirates " + fixed(p.aspiratedUl, 4) + " uL";
    if (p.eventRows > 0)
        text += "; " + std::to_string(p.eventRows) + (p.eventRows == 1 ? " row waits" : " rows wait") +
                " for Event, not counted";
    text += ".";
    if (const std::string flagged = flaggedRowsText(p, calibration()); !flagged.empty()) text += "\r\n" + flagged;
    return text;
}

std::string rowText(int step, const StepRecord& row) {
    std::string text = std::to_string(step + 1) + " of " + std::to_string(view.prediction.rowCount) + ": ";
    const std::string_view action = stepActionText(row.kind);
    text += action.empty() ? "no step" : std::string(action);
    if (row.kind == StepKind::MultiValve || row.kind == StepKind::TwoPosValve)
        text += " to " + std::to_string(row.valvePosition);
    else if (row.kind != StepKind::None)
        text += " " + fixed(row.volumeUl, 4) + " uL at " + fixed(row.flowUlPerSec * 60.0, 2) + " uL/min";
    return text + ", wait " + std::to_string(std::max(0, row.waitMs / 1000)) + " s" +
           (row.eventGated ? ", after Event" : "");
}

// The rows still to come in this repetition: their predicted time, and the
// first of them that waits for Event.
std::string remainingText(int step) {
    const MethodPrediction& p = view.prediction;
    if (p.rowCount == 0) return "";
    if (step < 0) return duration(p.seconds) + (p.eventRows > 0 ? " plus the waits for Event" : "");
    // The runner's position: the same reading as dosel-run's and the network's.
    const double left = runPosition(&p).repetitionLeftSeconds.value_or(0.0);
    int gate = -1;
    for (int r = step + 1; r < p.rowCount && gate < 0; ++r)
        if (p.rows[static_cast<std::size_t>(r)].waitsForEvent) gate = r;
    const bool waitingNow = step + 1 < p.rowCount && p.rows[static_cast<std::size_t>(step + 1)].waitsForEvent &&
                            core.motionState.pumpMoving.load() == 0 && core.waitCountdownMs.load() == 0;
    if (waitingNow) return "waits for Event";
    std::string text = duration(left);
    if (gate >= 0) text += ", then waits for Event at row " + std::to_string(gate + 1);
    return text;
}

void restartTrace() {
    view.trace.restart(view.nowSeconds);
    view.traceStart = view.nowSeconds;
    view.finishedAtStart = core.deliveryTally.finishedUl.load();
    view.continuousUl = 0.0;
}

// Outside a run the row line says what moves the pump, when the Calibrate window does.
std::string idleRowText() {
    const std::optional<CalibrationMoveSent> move = calibrationMoveUnderWay();
    if (!move) return "no method running";
    return "calibration move at " + fixed(std::abs(move->flowUlPerMin), 2) +
           " uL/min (nominal displacement): its volume is not counted";
}

void followMethod(ui::Handle window) {
    const int mode = core.methodMode.load();
    const int step = core.currentStep.load();
    if (mode == static_cast<int>(MethodMode::Active) && view.lastMode != mode) {
        // A run begins: its picture starts at 0.
        restartTrace();
        view.lastStep = -1;
    }
    if (mode != static_cast<int>(MethodMode::Active)) {
        view.prediction = predictMethod(core.methodTable, calibration(), core.pumpSettings.backlashEnabled.load() != 0,
                                        core.pumpSettings.backlashUl.load(), core.motionState.lastMoveForward.load());
        show(window, checkField, checkText());
    }
    view.lastMode = mode;
    if (mode == static_cast<int>(MethodMode::Active) && core.methodFinished.load() != 0) {
        show(window, rowField, "finished, press Reset");
        show(window, remainingField, "");
        return;
    }
    if (mode == static_cast<int>(MethodMode::Active) && core.methodHeld.load() != 0) {
        show(window, rowField, (step < 0 ? std::string("paused before row 1") : "paused after row " + std::to_string(step + 1)) +
                                   ", press Run to go on");
        show(window, elapsedField, duration(secondsSince(core.runBeganTick.load())));
        show(window, remainingField, "paused");
        return;
    }
    if (const int gate = rowWaitingForEvent(); gate > 0) {
        show(window, rowField, "waiting for Event at row " + std::to_string(gate));
        show(window, elapsedField, duration(secondsSince(core.runBeganTick.load())));
        show(window, remainingField, "waits for Event");
        return;
    }
    if (mode != static_cast<int>(MethodMode::Active) || step < 0 || step >= methodRowCount) {
        show(window, rowField, mode == static_cast<int>(MethodMode::Active) ? "starting" : idleRowText());
        show(window, repetitionField, "");
        show(window, elapsedField, "");
        show(window, remainingField, remainingText(-1));
        view.lastStep = -1;
        return;
    }
    const StepRecord row = decodeMethodRow(core.methodTable.rows[static_cast<std::size_t>(step)]);
    if (step != view.lastStep) {
        // The runner's moment, whenever the view saw the row begin.
        view.rowStart = view.nowSeconds - secondsSince(core.rowBeganTick.load());
        if (row.kind == StepKind::MultiValve || row.kind == StepKind::TwoPosValve) {
            view.valvePosition = row.valvePosition;
            view.twoPositionValve = row.kind == StepKind::TwoPosValve;
        }
        view.lastStep = step;
    }
    show(window, rowField, rowText(step, row));
    // The runner's count, whenever the view was opened.
    show(window, repetitionField, std::to_string(std::max(core.repetitionsBegun.load(), 1)));
    show(window, elapsedField, duration(secondsSince(core.runBeganTick.load())));
    show(window, remainingField, remainingText(step));
}

double volumeNow(double flowUlPerSec) {
    const double pending = core.deliveryTally.pendingUl.load();
    const bool moving = core.motionState.pumpMoving.load() != 0;
    double underWay = 0.0;
    if (moving && pending != 0.0) {
        if (view.movingSince < 0.0) view.movingSince = view.nowSeconds;
        underWay = std::min(std::abs(pending), std::abs(flowUlPerSec) * (view.nowSeconds - view.movingSince));
        underWay = pending > 0.0 ? underWay : -underWay;
    } else {
        view.movingSince = -1.0;
        if (moving) view.continuousUl += flowUlPerSec * (view.nowSeconds - view.lastLook);
    }
    view.lastLook = view.nowSeconds;
    return core.deliveryTally.finishedUl.load() - view.finishedAtStart + view.continuousUl + underWay;
}

std::string valveText() {
    if (view.valvePosition <= 0) return "-";
    if (view.twoPositionValve) return view.valvePosition == 1 ? "A" : "B";
    return std::to_string(view.valvePosition);
}

// Only a pump that a wire leads to moves.
bool pumpMovesNow() {
    const cmd::PumpState state = cmd::pumpState();
    return core.motionState.pumpMoving.load() != 0 && state != cmd::PumpState::NotConnected &&
           state != cmd::PumpState::Lost;
}

void look(ui::Handle window) {
    advanceClock();
    followMethod(window);
    showPumpStateLine(window, pumpStateText);
    const bool moving = pumpMovesNow();
    const bool running = core.methodMode.load() == static_cast<int>(MethodMode::Active);
    if (!moving && !running) {
        if (!view.resting) ui::invalidateRect(window, &plotArea, false);
        view.resting = true;
        show(window, volumeField, volumeText(view.trace.volumeUl()));
        show(window, flowField, fixed(0.0, 2));
        show(window, valveField, valveText());
        return;
    }
    if (view.resting && !running) restartTrace();
    view.resting = false;
    double flow = 0.0;
    // A calibration move: the flow it was sent at; its volume is no delivery.
    const std::optional<CalibrationMoveSent> calibrating = moving ? calibrationMoveUnderWay() : std::nullopt;
    if (calibrating) {
        flow = calibrating->flowUlPerMin / 60.0;
    } else if (moving) {
        flow = core.currentFlowUlPerSec.load() * (core.motionState.lastMoveForward.load() != 0 ? 1.0 : -1.0);
    }
    view.trace.look(view.nowSeconds, flow, volumeNow(calibrating ? 0.0 : flow), view.valvePosition);
    // The figures beside the plots change with them.
    if (view.lastPicture >= 0.0 && view.nowSeconds - view.lastPicture < pictureIntervalSeconds) return;
    view.lastPicture = view.nowSeconds;
    show(window, volumeField, volumeText(view.trace.volumeUl()));
    show(window, flowField, fixed(flow * 60.0, 2));
    show(window, valveField, valveText());
    ui::invalidateRect(window, &plotArea, false);
}

struct Series {
    const char* title;
    ui::Color colour;
    double (*value)(const RunSample&);
    bool steps;
};

constexpr std::array<Series, 3> series{{
    {"Net volume (uL)", volumeColour, [](const RunSample& s) { return s.volumeUl; }, false},
    {"Flow (uL/min)", flowColour, [](const RunSample& s) { return s.flowUlPerMin; }, true},
    {"Valve position", valveColour, [](const RunSample& s) { return static_cast<double>(s.valvePosition); }, true},
}};

// Time on the plots runs while something happens and stands while the picture rests.
double shownUntil() {
    const auto samples = view.trace.samples();
    if (view.resting) return samples.empty() ? 0.0 : samples.back().seconds;
    return view.nowSeconds - view.traceStart;
}

constexpr ui::Color gridColour{215, 215, 215};

// A round step that cuts the range into about four: 1, 2 or 5 times a power of ten.
double gridStep(double range) {
    const double rough = range / 4.0;
    const double power = std::pow(10.0, std::floor(std::log10(rough)));
    for (const double factor : {1.0, 2.0, 5.0})
        if (rough <= factor * power) return factor * power;
    return 10.0 * power;
}

// Labelled grid lines at round values, and the zero line in ink.
template <typename ToY>
void paintGrid(ui::Handle window, ui::Rect frame, int plotLeft, double low, double high, const ToY& y) {
    const double step = gridStep(high - low);
    for (double value = std::ceil(low / step) * step; value <= high + step * 1e-9; value += step) {
        const int at = y(value);
        const bool zero = std::abs(value) < step * 1e-9;
        ui::drawRectangle(window, {plotLeft, at, frame.right - 2, at + 1}, zero ? ink : gridColour);
        // Kept inside the frame, which the next paint of a neighbour does not cover.
        const int labelTop = std::clamp(at - 7, frame.top + 1, frame.bottom - 15);
        ui::drawText(window, {frame.left + 4, labelTop, plotLeft - 2, labelTop + 14},
                     fixed(zero ? 0.0 : value, step < 1.0 ? 1 : 0), ink);
    }
}

void paintPlot(ui::Handle window, const Series& s, ui::Rect frame, double spanSeconds) {
    const auto samples = view.trace.samples();
    double low = 0.0, high = 0.0;
    for (const RunSample& sample : samples) {
        low = std::min(low, s.value(sample));
        high = std::max(high, s.value(sample));
    }
    if (high - low < 1e-9) high = low + 1.0;
    // Everything of a plot is inside its frame, which each paint fills anew.
    ui::drawRectangle(window, frame, white);
    const int plotLeft = frame.left + axisMargin;
    ui::drawText(window, {plotLeft + 4, frame.top + 2, frame.right - 4, frame.top + 16}, s.title, s.colour);
    ui::drawRectangle(window, {plotLeft - 1, frame.top, plotLeft, frame.bottom}, ink);
    const double width = frame.right - plotLeft - 3;
    const double height = frame.height() - 22;
    const auto x = [&](double t) { return plotLeft + 1 + static_cast<int>(t / spanSeconds * width); };
    const auto y = [&](double v) { return frame.bottom - 2 - static_cast<int>((v - low) / (high - low) * height); };
    paintGrid(window, frame, plotLeft, low, high, y);
    std::vector<ui::Point>& points = view.points;
    points.clear();
    for (const RunSample& sample : samples) {
        const ui::Point here{x(sample.seconds), y(s.value(sample))};
        if (s.steps && !points.empty()) points.push_back({here.x, points.back().y});
        points.push_back(here);
    }
    // The last value holds until now.
    if (!points.empty()) points.push_back({x(shownUntil()), points.back().y});
    ui::drawPolyline(window, points, s.colour);
}

void paint(ui::Handle window) {
    const auto samples = view.trace.samples();
    const double last = std::max(samples.empty() ? 0.0 : samples.back().seconds, shownUntil());
    const double span = std::max(shortestSpanSeconds, last * 1.1);
    const int height = (plotArea.height() - 16 - 2 * plotGap) / 3;
    for (std::size_t i = 0; i < series.size(); ++i) {
        const int top = plotArea.top + static_cast<int>(i) * (height + plotGap);
        paintPlot(window, series[i], {plotArea.left, top, plotArea.right, top + height}, span);
    }
    const int axisTop = plotArea.bottom - 14;
    ui::drawRectangle(window, {plotArea.left, axisTop - 2, plotArea.right, plotArea.bottom}, white);
    ui::drawText(window, {plotArea.left + axisMargin, axisTop, plotArea.left + axisMargin + 60, plotArea.bottom}, "0 s", ink);
    ui::drawText(window, {plotArea.right - 90, axisTop, plotArea.right - 2, plotArea.bottom},
                 "time, " + fixed(span, 0) + " s", ink);
}

void save(ui::Handle window, bool plot) {
    ui::FileDialogResult chosen = ui::saveFileDialog(window, plot ? "*.png" : "*.csv;*.xlsx");
    if (!chosen.accepted) return;
    const auto endsWith = [&chosen](std::string_view extension) {
        return chosen.path.size() >= extension.size() &&
               chosen.path.compare(chosen.path.size() - extension.size(), extension.size(), extension) == 0;
    };
    // A name typed without its extension gets it, so the file shows under its filter.
    const std::string extension = plot ? ".png" : ".csv";
    const bool workbook = !plot && endsWith(".xlsx");
    if (!workbook && !endsWith(extension)) chosen.path += extension;
    bool saved = false;
    std::string why;
    if (plot) {
        saved = ui::saveWindowImage(window, plotArea, chosen.path);
    } else if (workbook) {
        // Numbers as numbers, whatever the spreadsheet's locale.
        saved = writeXlsxWorkbook(chosen.path, {view.trace.sheet()}, why);
    } else {
        FileReplacement file(chosen.path.c_str());
        file.write(view.trace.csvText());
        saved = file.commit();
    }
    if (saved) return;
    const std::string text = std::string(plot ? "The plot could not be saved." : "The data could not be saved.") +
                             (why.empty() ? "" : "\n" + why);
    ui::messageBox(window, text.c_str(), "Error");
}

// The count beside the Method window's Repeat box: the box keeps its meaning
// (again and again until Reset), the count is the Run view's own.
void runRepeated(ui::Handle window) {
    std::array<char, 16> text{};
    ui::getWindowText(ui::dlgItem(window, repeatCountField), text.data(), static_cast<int>(text.size()));
    int count = 0;
    const char* end = text.data() + std::strlen(text.data());
    if (std::from_chars(text.data(), end, count).ptr != end || text[0] == '\0') {
        ui::messageBox(window, "Type how many times the method is to run (0: until Reset).", "fyi");
        return;
    }
    cmd::showRefusal(cmd::runMethod(count), window);
}

} // namespace

std::string netVolumeText(double volumeUl, double stepsPerUl) {
    const int decimals = stepsPerUl > 1.0 ? std::clamp(static_cast<int>(std::floor(std::log10(stepsPerUl))), 0, 4) : 0;
    const double scale = std::pow(10.0, decimals);
    const double rounded = std::round(volumeUl * scale) / scale;
    return fixed(rounded == 0.0 ? 0.0 : rounded, decimals);
}

ui::LResult runViewWindowProc(ui::Handle window, unsigned message, ui::WParam wParam, ui::LParam) {
    switch (message) {
    case ui::WM_INITDIALOG:
        view = ViewState{};
        view.lastTick = tickCount();
        view.lastMode = core.methodMode.load();
        view.lastLook = view.nowSeconds;
        // The valve where it was sent last, unknown (-) before that.
        view.valvePosition = core.lastValvePosition.load();
        view.twoPositionValve = core.lastValveTwoPosition.load() != 0;
        // Opened during a run, the check and the row count are the method's too.
        view.prediction = predictMethod(core.methodTable, calibration(), core.pumpSettings.backlashEnabled.load() != 0,
                                        core.pumpSettings.backlashUl.load(), core.motionState.lastMoveForward.load());
        show(window, checkField, checkText());
        restartTrace();
        // Opened during a run: the net volume is the run's, since Run.
        if (core.methodMode.load() == static_cast<int>(MethodMode::Active))
            view.finishedAtStart = core.runBeganFinishedUl.load();
        look(window);
        return 1;
    case ui::WM_USER:
        if (ui::lowWord(wParam) == msg::repaintLamps) look(window);
        return 1;
    case ui::WM_PAINT:
        paint(window);
        return 1;
    case ui::WM_COMMAND:
        switch (static_cast<int>(ui::lowWord(wParam))) {
        case savePlotButton: save(window, true); return 1;
        case saveDataButton: save(window, false); return 1;
        case runRepeatedButton: runRepeated(window); return 1;
        case ui::IDCANCEL:
            ui::destroyWindow(window);
            windowRegistry.runViewWindow = ui::nullHandle;
            return 1;
        default: return 0;
        }
    default:
        return 0;
    }
}
