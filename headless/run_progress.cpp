#include "headless/run_progress.h"

#include <algorithm>
#include <array>
#include <cstdio>

#include "command/pump_state.h"
#include "method/method_runner.h"
#include "method/method_table.h"
#include "method/step_record.h"
#include "pump/calibration.h"
#include "pump/motion_state.h"
#include "pump/pump_settings.h"

namespace {

std::string clockText(double seconds) {
    const long whole = static_cast<long>(seconds + 0.5);
    std::array<char, 32> text{};
    std::snprintf(text.data(), text.size(), "%ld:%02ld:%02ld", whole / 3600, whole / 60 % 60, whole % 60);
    return text.data();
}

} // namespace

int firstEventRow() {
    const int count = std::min(methodTable.stepCount.load(), methodRowCount);
    for (int r = 0; r < count; ++r)
        if (decodeMethodRow(methodTable.rows[static_cast<std::size_t>(r)]).eventGated) return r + 1;
    return 0;
}

std::string howToGiveEvent(bool fromInput, const std::string& listening) {
    std::string how = fromInput ? "type event and Enter" : "";
    if (!listening.empty()) how += (how.empty() ? "" : ", or ") + std::string("POST http://") + listening + "/api/method/event";
    return how;
}

RunProgress::RunProgress(int repetitions)
    : repetitions_(repetitions),
      prediction_(predictMethod(methodTable, calibration(), pumpSettings.backlashEnabled.load() != 0,
                                pumpSettings.backlashUl.load(), motionState.lastMoveForward.load())),
      started_(Clock::now()), rowStarted_(started_) {}

std::string RunProgress::line(bool times) {
    const int row = currentStep.load();
    const int repetition = repetitionsBegun.load();
    if (row < 0 || row >= prediction_.rowCount) return {};
    const Clock::time_point now = Clock::now();
    if (row != row_ || repetition != repetition_) {
        row_ = row;
        repetition_ = repetition;
        rowStarted_ = now;
    }
    std::array<char, 128> head{};
    std::snprintf(head.data(), head.size(), "row %d of %d, repetition %d%s%s", row + 1, prediction_.rowCount,
                  repetition, repetitions_ > 0 ? " of " : "",
                  repetitions_ > 0 ? std::to_string(repetitions_).c_str() : "");
    std::string text = head.data();
    // The pump's state beside the row when it is not plainly following the run.
    if (const cmd::PumpState pump = cmd::pumpState(); pump != cmd::PumpState::Ready && pump != cmd::PumpState::Moving)
        text += ", pump " + std::string(cmd::pumpStateName(pump));
    if (!times) return text;
    const double elapsed = std::chrono::duration<double>(now - started_).count();
    text += ", elapsed " + clockText(elapsed);
    if (repetitions_ == 0) return text;
    // What is left of this row, the rows after it and the repetitions after this one.
    const double inRow = std::chrono::duration<double>(now - rowStarted_).count();
    double left = std::max(0.0, prediction_.rows[static_cast<std::size_t>(row)].seconds - inRow);
    for (int r = row + 1; r < prediction_.rowCount; ++r) left += prediction_.rows[static_cast<std::size_t>(r)].seconds;
    left += std::max(0, repetitions_ - repetition) * prediction_.seconds;
    return text + ", remaining " + clockText(left) + (prediction_.eventRows > 0 ? " and the events" : "");
}
