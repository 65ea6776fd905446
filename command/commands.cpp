#include "command/commands.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdio>
#include <string>

#include "command/audit.h"
#include "command/flow_limits.h"
#include "command/method_file_name.h"
#include "command/pump_state.h"
#include "command/run_snapshot_now.h"
#include "command/screen.h"
#include "core/calibration.h"
#include "core/communication_cycle.h"
#include "core/controller_init.h"
#include "core/core.h"
#include "core/delivery_tally.h"
#include "core/method_runner.h"
#include "core/motion_state.h"
#include "core/run_position.h"
#include "core/unreported_move.h"
#include "core/valve_move.h"
#include "events/notices.h"
#include "method/method_file.h"
#include "method/method_prediction.h"
#include "method/method_table.h"
#include "method/step_record.h"
#include "pump/calibration_math.h"
#include "pump/pump_settings.h"
#include "record/audit_entry.h"
#include "record/run_events.h"
#include "record/run_record_header.h"
#include "record/run_recorder.h"
#include "serial/channel.h"

namespace cmd {

namespace {

// Refusals the windows make without a word: a program is told why.
constexpr const char* initialisingText = "The controller initialisation is running.";
constexpr const char* noMethodText = "No method is loaded (the Method window is closed).";
constexpr const char* methodOpenText = "A method is loaded: close the Method window first.";
constexpr const char* editingText = "The Method window is in Edit mode.";
constexpr const char* noValvePortText = "The valve port is not open.";
constexpr const char* noStepsText = "The flow or volume gives no motor steps: nothing was sent.";
constexpr const char* pumpMovingText =
    "The pump is still moving.\nIf it stands still, initialise the pump: then it reports its stops.";

bool initialising() { return core.initRunning.load() != 0; }

// The cycle may rest while nothing can happen; what a command changed is
// taken up at the next pass, not when something else wakes it.
Result changed(Result result) {
    noteCycleActivity();
    return result;
}

// Gives the refusal a caption, so boxed() is true and the main window owns the box. A plain
// refused() without a caption leaves the screen without one.
Result tell(std::string_view why, const char* text) {
    return refused(why, text, "fyi", BoxOwner::MainWindow);
}

// No motion without a wire: nothing is queued, no state changes.
std::optional<Result> noWireRefusal() {
    // Read once, so both comparisons judge the same state.
    const PumpState state = pumpState();
    if (state != PumpState::NotConnected && state != PumpState::Lost) return std::nullopt;
    // The text is copied into the Result before tell returns, so the pointer has to last no longer
    // than this statement.
    return tell(code::noPumpPort, pumpNotConnectedText().c_str());
}

// The Part's own refusal, with the port and the reason on a line of its own.
Result selectPortRefusal(std::string_view caption, BoxOwner owner) {
    std::string text = selectPortFirstText;
    // The reason is recognised by its exact wording: if pumpPortReason phrases it differently, it
    // will be appended below a text that already asks for a port.
    if (const std::string why = pumpPortReason(); !why.empty() && why != "no port is chosen in Setup") text += "\n" + why;
    return refused(code::noPumpPort, text, caption, owner);
}

// Set while the Test window's own continuous run turns: the operator may
// change its flow or direction with Dispense and Aspirate, as always. Any other
// motion is a move in progress that no caller may replace.
std::atomic<bool> operatorRunTurning{false};

// A move in progress is the pump's, whoever asked for it: a second one would
// replace its count and its end, so the caller's result and the tally lie.
std::optional<Result> movingRefusal(bool operatorReplacesOwnRun) {
    if (core.motionState.pumpMoving.load() == 0 && core.deliveryTally.pendingUl.load() == 0.0) {
        operatorRunTurning.store(false);
        return std::nullopt;
    }
    if (operatorReplacesOwnRun && operatorRunTurning.load() && core.deliveryTally.pendingUl.load() == 0.0)
        return std::nullopt;
    return refused(code::pumpMoving, pumpMovingText, "fyi", BoxOwner::Window);
}

Result flowLimitRefusal(double flowUlPerSec) {
    // Expects a flow that flowWithinLimits has already turned down. With a maximum of 100, a flow
    // of 120 is reported as above the limit, and whatever is not above it is reported as below.
    const bool tooFast = flowUlPerSec > calibration().maxFlowUlPerSec;
    return tell(tooFast ? code::flowAboveLimit : code::flowBelowLimit, flowLimitText(flowUlPerSec).c_str());
}

// Manual control is the Test window's: never beside a method, never during an
// initialisation. It opens for a caller without it, so the operator sees who
// drives the pump and a method cannot be loaded under it.
std::optional<Result> manualControlRefusal() {
    if (currentScreen().methodWindowOpen()) return tell(code::methodWindowOpen, "Please close the Method window.");
    if (initialising()) return refused(code::initialising, initialisingText);
    if (!currentScreen().testWindowOpen()) currentScreen().openTestWindow();
    return std::nullopt;
}

// A method's buttons: the window must be open and out of Edit mode.
std::optional<Result> methodButtonRefusal() {
    if (!currentScreen().methodWindowOpen()) return refused(code::noMethod, noMethodText);
    if (currentMethodMode() == MethodMode::Editing) return refused(code::editing, editingText);
    return std::nullopt;
}

std::string flowText(double flowUlPerSec) {
    std::array<char, 64> text{};
    // Flows are held per second but shown per minute: 2.5 becomes "150 uL/min".
    std::snprintf(text.data(), text.size(), "%.6g uL/min", flowUlPerSec * 60.0);
    return text.data();
}

std::string volumeText(double volumeUl) {
    std::array<char, 64> text{};
    std::snprintf(text.data(), text.size(), "%.6g uL", volumeUl);
    return text.data();
}

const char* directionName(PumpDirection direction) {
    return direction == PumpDirection::Aspirate ? "aspirates" : "dispenses";
}

// The window's end: the pump stopped, the table emptied, the window closed.
Result closeMethodWindow(bool discarded) {
    stopPump();
    core.methodTable.stepCount.store(0);
    core.currentStep.store(-1);
    setMethodMode(MethodMode::None);
    currentScreen().closeMethodWindow();
    return done(discarded ? "The method was closed; its unsaved changes were discarded." : "The method was closed.");
}

// The rows read become the method, shown in the Method window; 0: the
// method was refused, and nothing is said (the caller tells).
int showLoaded(int rows) {
    core.methodTable.stepCount.store(rows);
    if (rows != 0) currentScreen().openMethodWindow();
    return rows;
}

int readMethodAsText(std::string_view text, std::string_view title) {
    setMethodMode(MethodMode::Idle);
    // No file of its own: a Save writes nowhere until Save as names one.
    core.methodFilePath.fill('\0');
    methodFileTitleFor(title, core.methodFileTitle);
    return showLoaded(readMethodText(core.methodTable, text));
}

int readMethodAsFile(std::string_view path) {
    setMethodMode(MethodMode::Idle);
    const std::string_view title = path.substr(path.rfind('/') + 1);
    return showLoaded(takeMethodFile(path, title) ? readMethodFile(core.methodTable, core.methodFilePath.data()) : 0);
}

// Loading leaves manual control as the operator leaves it: the Test window is
// closed first, unless it is driving the pump.
template <typename Read> Result loadMethod(Read read) {
    if (currentScreen().testWindowOpen() && core.motionState.pumpMoving.load() == 0)
        currentScreen().closeTestWindow();
    if (Result allowed = mayOpenMethod(); !allowed.done()) return allowed;
    if (read() == 0) return tell(code::fileRefused, "There was a problem with this file");
    return done("The method was loaded: " + std::to_string(core.methodTable.stepCount.load()) + " rows.");
}

} // namespace

// The commands themselves; each public one below writes its entry in the
// audit trail with what came of it.
namespace act {

Result resumeMethod();

Result initialisePump() {
    if (initialising() || currentScreen().initWindowOpen()) return refused(code::initialising, initialisingText);
    if (core.pump.handle.load() == port::nullHandle) return selectPortRefusal("fyi", BoxOwner::MainWindow);
    startInitialisation();
    return changed(done("The controller initialisation began."));
}

Result runPump(double flowUlPerSec, PumpDirection direction, RunBy by) {
    if (auto refusal = manualControlRefusal()) return *refusal;
    if (auto refusal = noWireRefusal()) return *refusal;
    // The limits may have changed since the flow was accepted (Setup's Apply).
    if (!flowWithinLimits(flowUlPerSec)) return flowLimitRefusal(flowUlPerSec);
    if (auto refusal = movingRefusal(by == RunBy::TestWindow)) return *refusal;
    if (!runAtFlow(flowUlPerSec, direction)) return refused(code::noMotion, noStepsText);
    operatorRunTurning.store(by == RunBy::TestWindow);
    return done(noteMoveNotFollowed(std::string("The pump ") + directionName(direction) + " at " +
                                    flowText(flowUlPerSec) + "."));
}

Result movePump(double flowUlPerSec, double volumeUl, PumpDirection direction) {
    if (auto refusal = manualControlRefusal()) return *refusal;
    if (auto refusal = noWireRefusal()) return *refusal;
    if (!flowWithinLimits(flowUlPerSec)) return flowLimitRefusal(flowUlPerSec);
    if (auto refusal = movingRefusal(false)) return *refusal;
    if (!moveVolume(flowUlPerSec, volumeUl, direction)) return refused(code::noMotion, noStepsText);
    operatorRunTurning.store(false);
    return done(noteMoveNotFollowed(std::string("The pump ") + directionName(direction) + " " + volumeText(volumeUl) +
                                    " at " + flowText(flowUlPerSec) + "."));
}

Result stop() {
    // The runner first, so it starts no row behind the stop line; then the
    // pump lines not yet sent are dropped and the stop line goes to the port
    // from this thread, past the ring and the handshake.
    const bool reset = haltMethodRun();
    if (!reset) stopPumpFirst();
    // A pump that reports no stops (not initialised) is taken as stopped by
    // its stop line: nothing else would ever end its motion on screen.
    if (!pumpInitialised() && core.motionState.pumpMoving.exchange(0) != 0) {
        tallyMoveLost();
        forgetUnreportedEnd();
    }
    currentScreen().calibrationMoveStopped();
    return changed(done(reset ? "Stopped: the stop line was sent and the running method was reset."
                      : "Stopped: the stop line was sent."));
}

Result moveValve(int position, ValveDirection direction, ValveKind kind) {
    if (auto refusal = manualControlRefusal()) return *refusal;
    if (core.valve.handle.load() == port::nullHandle) return refused(code::noValvePort, noValvePortText);
    const int last = kind == ValveKind::MultiPosition ? 16 : 2;
    if (position < 1 || position > last) return refused(code::badValue, "There is no such valve position.");
    queueValveMove(position, static_cast<int>(direction), kind);
    return done("The valve turns to " + std::string(formatValveLine(position, static_cast<int>(direction), kind).view()) +
                ".");
}

// The Test window is named even while an initialisation runs; a method must
// not move the pump under a calibration either.
Result mayOpenMethod() {
    if (currentScreen().testWindowOpen()) return tell(code::testWindowOpen, "Please close the Test window.");
    if (currentScreen().calibrateWindowOpen())
        return tell(code::calibrateWindowOpen, "Please close the Calibrate window.");
    if (initialising()) return refused(code::initialising, initialisingText);
    if (currentScreen().methodWindowOpen()) return refused(code::methodLoaded, methodOpenText);
    return done({});
}

Result loadMethodText(std::string_view text, std::string_view title) {
    Result result = loadMethod([&] { return readMethodAsText(text, title); });
    if (result.code == code::fileRefused) result.reason = methodTextProblem(core.methodTable, text);
    return result;
}

Result loadMethodFile(std::string_view path) {
    Result result = loadMethod([&] { return readMethodAsFile(path); });
    if (result.code == code::fileRefused) result.reason = methodFileProblem(core.methodTable, std::string(path).c_str());
    return result;
}

Result closeMethod(Unsaved unsaved) {
    if (!currentScreen().methodWindowOpen()) return refused(code::noMethod, noMethodText);
    switch (currentMethodMode()) {
    case MethodMode::Active: return refused(code::methodRunning, "Please reset the running method first", "!");
    case MethodMode::Editing: return refused(code::editing, editingText);
    default: break;
    }
    if (core.methodModified.load() == 0) return closeMethodWindow(false);
    switch (unsaved) {
    case Unsaved::Ask:
        return refused(code::unsavedChanges, "Do you want to save this method before closing?", "?");
    case Unsaved::Discard: return closeMethodWindow(true);
    case Unsaved::Save:
        if (core.methodFilePath[0] == '\0')
            return refused(code::noFile, "The method has no file of its own: save it with Save as first.");
        if (writeMethodFile(core.methodTable, core.methodFilePath.data(), core.methodTable.stepCount.load()) == 0)
            return failed(code::writeFailed, "The method file could not be written.", "Error", BoxOwner::MainWindow);
        core.methodModified.store(0);
        (void)closeMethodWindow(false);
        return done("The method was saved into its file and closed.");
    }
    return closeMethodWindow(false);
}

Result runMethod(std::optional<int> repetitions) {
    if (auto refusal = methodButtonRefusal()) return *refusal;
    if (currentMethodMode() == MethodMode::Active) {
        if (core.methodFinished.load() != 0) return refused(code::methodFinished, "The method has finished: press Reset.", "fyi");
        // A paused run is resumed by Run, whoever paused it.
        if (core.methodHeld.load() != 0) return resumeMethod();
        return refused(code::methodRunning, "The method is running already.");
    }
    if (repetitions) {
        const bool repeat = *repetitions != 1;
        core.repetitionLimit.store(*repetitions > 1 ? *repetitions : 0);
        currentScreen().showRepeat(repeat);
        core.repeatBoxTicked.store(repeat ? 1 : 0);
    }
    const bool movesThePump = methodMovesThePump(core.methodTable);
    if (movesThePump) {
        if (auto refusal = noWireRefusal()) return *refusal;
    }
    keepRunPrediction(predictMethod(core.methodTable, calibration(), core.pumpSettings.backlashEnabled.load() != 0,
                                    core.pumpSettings.backlashUl.load(), core.motionState.lastMoveForward.load()));
    // The record begins before the first row can start, with the program as it is now.
    if (currentMethodMode() != MethodMode::Active) beginRunRecord(runSnapshotNow());
    setMethodMode(MethodMode::Active);
    return changed(done(movesThePump ? noteMoveNotFollowed("The method runs.") : std::string("The method runs.")));
}

Result resetMethod() {
    // A method that is not running can be reset too: this turns away a closed window and Edit
    // mode, nothing else.
    if (auto refusal = methodButtonRefusal()) return *refusal;
    setMethodMode(MethodMode::Idle);
    return changed(done("The method was reset; the stop line was sent."));
}

Result pauseMethod() {
    if (auto refusal = methodButtonRefusal()) return *refusal;
    if (currentMethodMode() != MethodMode::Active || core.methodFinished.load() != 0)
        return refused(code::notRunning, "No method is running.");
    if (core.methodHeld.exchange(1) != 0) return refused(code::methodPaused, "The method run is paused already.");
    recordRunEvent(RunEventKind::Paused);
    notify(Notice::MethodModeChanged);
    return changed(done("The method run is paused: no further row starts until Run; the row that runs ends as it would."));
}

Result resumeMethod() {
    if (auto refusal = methodButtonRefusal()) return *refusal;
    if (currentMethodMode() != MethodMode::Active || core.methodHeld.exchange(0) == 0)
        return refused(code::notPaused, "The method run is not paused.");
    recordRunEvent(RunEventKind::Resumed);
    notify(Notice::MethodModeChanged);
    return changed(done("The method run goes on."));
}

Result methodEvent() {
    if (auto refusal = methodButtonRefusal()) return *refusal;
    // Noted only while the pump stands still.
    if (core.motionState.pumpMoving.load() != 0)
        return refused(code::pumpMoving, "The pump is moving: an Event counts only while it stands still.");
    signalMethodEvent();
    return changed(done("The Event was given."));
}

Result calibrationMayMove() {
    if (core.initRunning.load() != 0) return refused(code::initialising, "The pump is being initialised.");
    if (core.pump.handle.load() == port::nullHandle) return selectPortRefusal("fyi", BoxOwner::Window);
    if (auto refusal = noWireRefusal()) return *refusal;
    if (core.motionState.pumpMoving.load() != 0) return refused(code::pumpMoving, pumpMovingText);
    return done({});
}

Result calibrationMove(double flowUlPerMin, std::int32_t microsteps, PumpDirection direction) {
    if (Result allowed = calibrationMayMove(); !allowed.done()) return allowed;
    const double flowUlPerSec = flowUlPerMin / 60.0;
    if (!flowWithinLimits(flowUlPerSec)) return flowLimitRefusal(flowUlPerSec);
    // The nominal displacement, whatever Setup uses: a measurement must not
    // depend on the value it measures.
    const double speed = flowUlPerSec * nominalMicrostepsPerUl(core.pumpSettings.pumpSize.load(), core.pumpSettings.gearbox.load());
    if (speed < 1.0) return refused(code::noMotion, "The flow is less than one microstep per second.");
    if (microsteps < 1) return refused(code::noMotion, noStepsText);
    moveMicrosteps(speed, microsteps, direction);
    return done(noteMoveNotFollowed("The pump " + std::string(directionName(direction)) + " " +
                                    std::to_string(microsteps) + " microsteps."));
}

} // namespace act

namespace {

const char* valveDirectionName(ValveDirection direction) {
    switch (direction) {
    case ValveDirection::CW: return "clockwise";
    case ValveDirection::CCW: return "counter-clockwise";
    default: return "shortest way";
    }
}

const char* unsavedName(Unsaved unsaved) {
    switch (unsaved) {
    case Unsaved::Discard: return "discard";
    case Unsaved::Save: return "save";
    default: return "ask";
    }
}

} // namespace

Result initialisePump() { return audited("pump initialise", [] { return act::initialisePump(); }); }

Result runPump(double flowUlPerSec, PumpDirection direction, RunBy by) {
    return audited(std::string("pump run: ") + directionName(direction) + " at " + flowText(flowUlPerSec),
                   [&] { return act::runPump(flowUlPerSec, direction, by); });
}

Result movePump(double flowUlPerSec, double volumeUl, PumpDirection direction) {
    return audited(std::string("pump move: ") + directionName(direction) + " " + volumeText(volumeUl) + " at " +
                       flowText(flowUlPerSec),
                   [&] { return act::movePump(flowUlPerSec, volumeUl, direction); });
}

Result stop() { return audited("stop", [] { return act::stop(); }); }

Result moveValve(int position, ValveDirection direction, ValveKind kind) {
    return audited("valve move: position " + std::to_string(position) + ", " + valveDirectionName(direction) +
                       (kind == ValveKind::TwoPosition ? ", 2-position valve" : ", multi-position valve"),
                   [&] { return act::moveValve(position, direction, kind); });
}

Result mayOpenMethod() { return act::mayOpenMethod(); }

Result loadMethodText(std::string_view text, std::string_view title) {
    return audited("method load: " + std::string(title) + ", SHA-256 " + sha256Hex(text),
                   [&] { return act::loadMethodText(text, title); });
}

Result loadMethodFile(std::string_view path) {
    const std::string file(path);
    return audited("method open: " + file + ", SHA-256 " + fileSha256(file.c_str()),
                   [&] { return act::loadMethodFile(path); });
}

Result closeMethod(Unsaved unsaved) {
    return audited(std::string("method close: unsaved changes ") + unsavedName(unsaved),
                   [&] { return act::closeMethod(unsaved); });
}

Result runMethod(std::optional<int> repetitions) {
    const std::string count = !repetitions ? "as the Repeat box says"
                              : *repetitions == 0 ? "until reset"
                                                  : std::to_string(*repetitions) + " times";
    return audited("method run: " + std::string(core.methodFileTitle.data()) + ", " + count,
                   [&] { return act::runMethod(repetitions); });
}

Result resetMethod() { return audited("method reset", [] { return act::resetMethod(); }); }

Result methodEvent() { return audited("method event", [] { return act::methodEvent(); }); }

Result pauseMethod() { return audited("method pause", [] { return act::pauseMethod(); }); }

Result resumeMethod() { return audited("method resume", [] { return act::resumeMethod(); }); }

Result calibrationMayMove() { return act::calibrationMayMove(); }

Result calibrationMove(double flowUlPerMin, std::int32_t microsteps, PumpDirection direction) {
    return audited("calibration move: " + std::string(directionName(direction)) + " " + std::to_string(microsteps) +
                       " microsteps at " + flowText(flowUlPerMin / 60.0),
                   [&] { return act::calibrationMove(flowUlPerMin, microsteps, direction); });
}

} // namespace cmd
