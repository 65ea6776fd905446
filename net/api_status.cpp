/*
 * Builds one JSON text from the program's shared state. Small helpers each turn one group of
 * values into a JSON part, and apiStatusJson joins the parts and dumps them. The values are loaded
 * one after another with no lock held here across them, so two fields may come from slightly
 * different moments. Null marks a value that does not exist now, which keeps it apart from a real
 * zero.
 */
#include "net/api_status.h"

#include <array>
#include <optional>
#include <nlohmann/json.hpp>
#include <string_view>

#include "command/pump_motion_note.h"
#include "app/window_registry.h"
#include "command/pump_state.h"
#include "core/controller_init.h"
#include "core/core.h"
#include "core/delivery_tally.h"
#include "core/event_gate.h"
#include "core/lamp_state.h"
#include "core/method_runner.h"
#include "core/motion_state.h"
#include "core/run_position.h"
#include "method/method_table.h"
#include "net/api_actions.h"
#include "record/run_record_failure.h"
#include "serial/channel.h"
#include "serial/reconnect.h"

namespace {

using nlohmann::json;

// The place in the list is the number held in core.lampState: 1 reads "Aspirating", 5 "Washing".
// Reordering changes what clients are told.
constexpr std::array<std::string_view, 6> lampNames{"none", "Aspirating", "Dispensing", "Waiting", "Ready", "Washing"};
constexpr std::array<std::string_view, 4> modeNames{"None", "Idle", "Active", "Editing"};

// Bounds are checked before the access: with the six lamp names 5 gives "Washing", while 6 and -1
// give "unknown".
template <std::size_t N> std::string_view nameOf(const std::array<std::string_view, N>& names, int value) {
    return value >= 0 && static_cast<std::size_t>(value) < N ? names[static_cast<std::size_t>(value)] : "unknown";
}

// A handle that is still set does not count as open once deviceGone reports the device lost.
json portJson(const SerialChannel& channel) {
    // Loaded once, so the test and the name use the same number; index 0 becomes "COM1", a
    // negative one null.
    const int index = channel.portIndex.load();
    return {{"port", index >= 0 ? json("COM" + std::to_string(index + 1)) : json(nullptr)},
            {"open", channel.handle.load() != port::nullHandle && !deviceGone(channel)},
            {"hung_up", deviceGone(channel)}};
}

bool isOpen(const std::atomic<ui::Handle>& entry) { return entry.load() != ui::nullHandle; }

// The volume moved since the start: the counts of the moves that the
// controller reported finished, and what moves stopped before their end ran,
// estimated from the time they ran (the controller reports no position).
json tallyJson() {
    // One load serves both fields, so they cannot contradict each other: 0 gives false and 0, 3
    // gives true and 3.
    const int estimatedMoves = core.deliveryTally.estimatedMoves.load();
    return {{"net_ul", core.deliveryTally.finishedUl.load()},
            {"estimated", estimatedMoves != 0},
            {"estimated_ul", core.deliveryTally.estimatedUl.load()},
            {"estimated_moves", estimatedMoves}};
}

// What the last session left the pump doing, while nothing says it stopped.
json leftRunningJson() {
    const std::optional<LeftRunning> left = pumpLeftRunning();
    if (!left) return nullptr;
    return {{"what", left->what}, {"since", left->since}};
}

// Tests whether a value is there, not its size, so 0.0 seconds stays 0.0.
json optionalSeconds(const std::optional<double>& seconds) { return seconds ? json(*seconds) : json(nullptr); }

} // namespace

std::string apiStatusJson() {
    // Counted from zero here and from one in the answer: 0 is reported as row 1, a negative step
    // as null.
    const int step = core.currentStep.load();
    // Passed on without adding one, unlike the step; 0 or less becomes null.
    const int waitingRow = rowWaitingForEvent();
    // One call supplies all three times below, so they belong to the same reading.
    const RunPosition position = runPositionByItsPrediction();
    const std::string recordError = runRecordFailure();
    const json status{
        {"lamp", nameOf(lampNames, core.lampState.load())},
        {"moving", core.motionState.pumpMoving.load() != 0},
        {"pump", {{"state", cmd::pumpStateName(cmd::pumpState())}, {"line", cmd::pumpStateLine()}}},
        {"tally", tallyJson()},
        {"pump_left_running", leftRunningJson()},
        {"initialising", core.initRunning.load() != 0},
        {"method",
         {{"mode", nameOf(modeNames, core.methodMode.load())},
          {"rows", core.methodTable.stepCount.load()},
          {"row", step >= 0 ? json(step + 1) : json(nullptr)},
          {"repetition", core.repetitionsBegun.load()},
          {"finished", core.methodFinished.load() != 0},
          {"paused", core.methodHeld.load() != 0},
          {"waiting_for_event", waitingRow > 0 ? json(waitingRow) : json(nullptr)},
          {"wait_ms", core.waitCountdownMs.load()},
          {"elapsed_s", position.running ? json(position.elapsedSeconds) : json(nullptr)},
          {"repetition_remaining_s", optionalSeconds(position.repetitionLeftSeconds)},
          {"remaining_s", optionalSeconds(position.runLeftSeconds)}}},
        {"windows",
         {{"test", isOpen(windowRegistry.testWindow)},
          {"method", isOpen(windowRegistry.methodWindow)},
          {"error", isOpen(windowRegistry.errorWindow)}}},
        {"ports", {{"pump", portJson(core.pump)}, {"valve", portJson(core.valve)}}},
        {"last_error", lastApiError()},
        {"record_error", recordError.empty() ? json(nullptr) : json(recordError)},
    };
    // Compact output, with invalid UTF-8 replaced by U+FFFD; the library's default handler would
    // throw on such bytes instead.
    return status.dump(-1, ' ', false, json::error_handler_t::replace);
}
