/*
 * Builds the progress line of a run and answers whether its method needs an Event and how an
 * operator can give one. The constructor takes the prediction from the method table, the
 * calibration and the pump settings once. Each later line combines that prediction with the
 * runner's current position and the pump's state, so a RunProgress belongs to one run.
 */
#include "headless/run_progress.h"

#include <algorithm>
#include <array>
#include <cstdio>

#include "command/pump_state.h"
#include "core/calibration.h"
#include "core/core.h"
#include "core/method_runner.h"
#include "core/motion_state.h"
#include "core/run_position.h"
#include "method/method_table.h"
#include "method/step_record.h"
#include "pump/pump_settings.h"

namespace {

// Rounds to the nearest second before splitting, so a carry reaches the minutes: 59.6 becomes 60
// and prints as 0:01:00, and 3725.4 prints as 1:02:05. Hours are not wrapped at 24.
std::string clockText(double seconds) {
    const long whole = static_cast<long>(seconds + 0.5);
    std::array<char, 32> text{};
    std::snprintf(text.data(), text.size(), "%ld:%02ld:%02ld", whole / 3600, whole / 60 % 60, whole % 60);
    return text.data();
}

} // namespace

int firstEventRow() {
    // The step count is limited to the table's size, so the loop cannot index past the last row.
    const int count = std::min(core.methodTable.stepCount.load(), methodRowCount);
    for (int r = 0; r < count; ++r)
        if (decodeMethodRow(core.methodTable.rows[static_cast<std::size_t>(r)]).eventGated) return r + 1;
    return 0;
}

std::string howToGiveEvent(bool fromInput, const std::string& listening) {
    std::string how = fromInput ? "type event and Enter" : "";
    // `listening` names its scheme when it is HTTPS.
    if (!listening.empty())
        how += (how.empty() ? "" : ", or ") + std::string("POST ") +
               (listening.find("://") == std::string::npos ? "http://" : "") + listening + "/api/method/event";
    return how;
}

RunProgress::RunProgress(int repetitions)
    : repetitions_(repetitions),
      prediction_(predictMethod(core.methodTable, calibration(), core.pumpSettings.backlashEnabled.load() != 0,
                                core.pumpSettings.backlashUl.load(), core.motionState.lastMoveForward.load())) {}

std::string RunProgress::line(bool times) {
    const RunPosition at = runPosition(&prediction_);
    // Rows count from 0 here and from 1 in the text. A position outside the prediction gives an
    // empty string, which callers must skip.
    if (at.row < 0 || at.row >= prediction_.rowCount) return {};
    std::array<char, 128> head{};
    std::snprintf(head.data(), head.size(), "row %d of %d, repetition %d%s%s", at.row + 1, prediction_.rowCount,
                  at.repetition, repetitions_ > 0 ? " of " : "",
                  repetitions_ > 0 ? std::to_string(repetitions_).c_str() : "");
    std::string text = head.data();
    // The pump's state beside the row when it is not plainly following the run;
    // a move on its way to start only on the live line, not as a line of its own.
    const cmd::PumpState pump = cmd::pumpState();
    if (pump != cmd::PumpState::Ready && pump != cmd::PumpState::Moving && (times || pump != cmd::PumpState::MoveSent))
        text += ", pump " + std::string(cmd::pumpStateName(pump));
    if (!times) return text;
    text += ", elapsed " + clockText(at.elapsedSeconds);
    // An endless run has no remaining time, and the optional is read below only after this test.
    if (repetitions_ == 0 || !at.runLeftSeconds) return text;
    return text + ", remaining " + clockText(*at.runLeftSeconds) + (prediction_.eventRows > 0 ? " and the events" : "");
}
