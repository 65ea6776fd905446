#include "method/method_prediction.h"

#include <cmath>
#include <cstdio>

#include "method/step_record.h"
#include "pump/motor_count.h"

namespace {

bool isPumpKind(StepKind kind) {
    return kind == StepKind::Aspirate || kind == StepKind::Dispense || kind == StepKind::Wash;
}

// A count as the motion lines make it (motor_count.h), kept in double so an
// oversized one can be told apart from none.
double countOf(double microsteps) { return std::trunc(microsteps); }
bool fitsACount(double count) { return motorCount(count).has_value(); }

std::string number(double value, int decimals) {
    std::array<char, 64> text{};
    std::snprintf(text.data(), text.size(), "%.*f", decimals, value);
    return text.data();
}

} // namespace

MethodPrediction predictMethod(const MethodTable& table, const PumpCalibration& figures, bool backlashEnabled,
                               double backlashUl, int lastMoveForward, double deviceSpeed) {
    MethodPrediction prediction;
    prediction.rowCount = rowsInUse(table);
    const double stepsPerUl = figures.stepsPerUl;
    for (int r = 0; r < prediction.rowCount; ++r) {
        const StepRecord step = decodeMethodRow(table.rows[static_cast<std::size_t>(r)]);
        RowPrediction& row = prediction.rows[static_cast<std::size_t>(r)];
        row.waitsForEvent = step.eventGated;
        const double waitSeconds = step.waitMs > 0 ? step.waitMs / 1000.0 : 0.0;
        if (!isRunnableStep(step) && step.kind != StepKind::None) row.check = RowCheck::NotRunnable;
        if (isPumpKind(step.kind)) {
            const double speed = countOf(stepsPerUl * step.flowUlPerSec);
            double distance = countOf(stepsPerUl * step.volumeUl);
            const int forward = step.kind == StepKind::Aspirate ? 0 : 1;
            if (speed <= 0.0 || distance <= 0.0) {
                row.check = RowCheck::NoSteps;
            } else {
                double slackUl = 0.0;
                if (backlashEnabled && forward != lastMoveForward) {
                    slackUl = backlashUl;
                    distance = countOf(stepsPerUl * step.volumeUl + backlashUl * stepsPerUl);
                }
                if (!fitsACount(speed) || !fitsACount(distance)) {
                    row.check = RowCheck::CountTooLarge;
                } else {
                    lastMoveForward = forward;
                    const double moved = distance / stepsPerUl - slackUl;
                    row.volumeUl = forward != 0 ? moved : -moved;
                    // The velocity and the move line go out in two passes; the
                    // row after starts in the pass that reads the end of the
                    // motion, half a pass after it on average.
                    row.seconds = distance / speed / deviceSpeed + 2.5 * predictedPassSeconds;
                    if (step.flowUlPerSec < figures.minFlowUlPerSec) row.check = RowCheck::FlowBelowMinimum;
                    if (step.flowUlPerSec > figures.maxFlowUlPerSec) row.check = RowCheck::FlowAboveMaximum;
                }
            }
            // The pass that reads the end of the motion already counts its
            // period into the wait.
            if (waitSeconds > 0.0) row.seconds += waitSeconds - 0.35 * predictedPassSeconds;
            row.seconds = std::max(row.seconds, predictedPassSeconds);
        } else {
            // A valve row's wait runs down from the pass after it started, one
            // whole pass at a time; without a wait the next row starts in that pass.
            row.seconds = std::max(1.0, std::ceil(waitSeconds / predictedPassSeconds)) * predictedPassSeconds;
        }
        prediction.seconds += row.seconds;
        if (row.volumeUl > 0.0) prediction.dispensedUl += row.volumeUl;
        if (row.volumeUl < 0.0) prediction.aspiratedUl -= row.volumeUl;
        prediction.eventRows += row.waitsForEvent ? 1 : 0;
        prediction.flaggedRows += row.check != RowCheck::Ok ? 1 : 0;
    }
    return prediction;
}

int rowsInUse(const MethodTable& table) {
    int count = std::min(table.stepCount.load(), methodRowCount);
    if (count < methodRowCount) return count;
    while (count > 0 && table.rows[static_cast<std::size_t>(count - 1)].action[0] == '\0') --count;
    return count;
}

std::string rowCheckText(RowCheck check, const PumpCalibration& figures) {
    switch (check) {
    case RowCheck::Ok: return {};
    case RowCheck::NotRunnable: return "no valve position or direction";
    case RowCheck::NoSteps: return "volume or rate gives no motor steps: the pump does not move";
    case RowCheck::CountTooLarge: return "volume or rate too large for the controller: the pump does not move";
    case RowCheck::FlowBelowMinimum:
        return "rate below the pump's " + number(figures.minFlowUlPerSec * 60.0, 4) + " uL/min";
    case RowCheck::FlowAboveMaximum:
        return "rate above the pump's " + number(figures.maxFlowUlPerMin, 2) + " uL/min";
    }
    return {};
}

std::string flaggedRowsText(const MethodPrediction& prediction, const PumpCalibration& figures) {
    std::string text;
    for (int r = 0; r < prediction.rowCount; ++r)
        if (const RowCheck check = prediction.rows[static_cast<std::size_t>(r)].check; check != RowCheck::Ok)
            text += (text.empty() ? "Row " : "\r\nRow ") + std::to_string(r + 1) + ": " + rowCheckText(check, figures);
    return text;
}
