/*
 * Translates between the five text fields of a method row and a StepRecord. The action is decoded
 * first, because it decides whether amount and rate mean volume and flow or valve position and
 * direction. Encoding follows the same split in reverse, but rounds, so a step need not come back
 * exactly as it went in. isRunnableStep judges the decoded values, not the text.
 */
#include "method/step_record.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cstdio>
#include <string_view>

#include "method/method_row.h"
#include "settings/number_text.h"

namespace {

// The longest wait in whole seconds whose milliseconds fit waitMs.
constexpr int maxWaitSeconds = INT_MAX / 1000;

// The first character alone decides, so "Aspirate", "asp" and "A" are the same kind.
StepKind kindFromAction(char first) {
    switch (first) {
    case 'A':
    case 'a':
        return StepKind::Aspirate;
    case 'D':
    case 'd':
        return StepKind::Dispense;
    case 'W':
    case 'w':
        return StepKind::Wash;
    case 'M':
    case 'm':
        return StepKind::MultiValve;
    case '2':
        return StepKind::TwoPosValve;
    default:
        return StepKind::None;
    }
}

// Only an upper-case "S" means Short; "CW" and "CCW" are told apart by their
// second letter.
int directionFromRate(const MethodField& rate) {
    if (rate[0] == 'S') return 1;
    if (rate[0] == '\0') return 0;
    if (rate[1] == 'W') return 2;
    if (rate[1] == 'C') return 3;
    return 0;
}

// snprintf ends the text with a zero and cuts it off at the size of the field.
void setIntField(MethodField& field, int value) {
    std::snprintf(field.data(), field.size(), "%d", value);
}

} // namespace

bool isValveKind(StepKind kind) {
    return kind == StepKind::MultiValve || kind == StepKind::TwoPosValve;
}

std::string_view stepActionText(StepKind kind) {
    switch (kind) {
    case StepKind::Aspirate:
        return "Aspirate";
    case StepKind::Dispense:
        return "Dispense";
    case StepKind::Wash:
        return "Wash";
    case StepKind::MultiValve:
        return "Multi Valve";
    case StepKind::TwoPosValve:
        return "2 Pos.Valve";
    case StepKind::None:
        break;
    }
    return "";
}

std::string_view valveDirectionText(int direction) {
    switch (direction) {
    case 1:
        return "Short";
    case 2:
        return "CW";
    case 3:
        return "CCW";
    default:
        return "";
    }
}

StepRecord decodeMethodRow(const MethodRow& row) {
    StepRecord step;
    step.kind = kindFromAction(row.action[0]);
    if (isValveKind(step.kind)) {
        step.valvePosition = parseInt(row.amount.data());
        // A two-position valve ignores its rate text and gets direction 1, which is written back
        // as "Short".
        step.valveDirection = step.kind == StepKind::MultiValve ? directionFromRate(row.rate) : 1;
    } else {
        step.volumeUl = parseDouble(row.amount.data());
        // Rates have always been held in single precision.
        step.flowUlPerSec =
            roundToSingle(parseDouble(row.rate.data())) / 60.0;
    }
    // Waits too long for the milliseconds to fit are held at the longest that does.
    const int waitSeconds = std::clamp(parseInt(row.wait.data()), -maxWaitSeconds, maxWaitSeconds);
    // The clamp above keeps this product within an int: 3000000 s is held at 2147483 s, giving
    // 2147483000 ms.
    step.waitMs = waitSeconds * 1000;
    const char e = row.event[0];
    // Only the first letter counts, in either case; other text, or none, means the step is not
    // gated.
    step.eventGated = e == 'T' || e == 't' || e == 'Y' || e == 'y';
    return step;
}

void encodeMethodRow(const StepRecord& step, MethodRow& row) {
    setField(row.action, stepActionText(step.kind));
    if (isValveKind(step.kind)) {
        setIntField(row.amount, step.valvePosition);
        setField(row.rate,
                 step.kind == StepKind::MultiValve ? valveDirectionText(step.valveDirection) : "Short");
    } else {
        // Clearing the field first leaves no tail of a longer earlier text behind the new one.
        row.amount.fill('\0');
        formatFixed(row.amount, step.volumeUl, 4);
        row.rate.fill('\0');
        // Flow goes back to a rate per minute without decimals: 10 per second becomes 600. A
        // fractional rate is lost here.
        formatFixed(row.rate, roundToSingle(step.flowUlPerSec * 60.0), 0);
    }
    row.wait.fill('\0');
    // The division drops part seconds, so 1500 ms is written as 1.
    setIntField(row.wait, step.waitMs / 1000);
    setField(row.event, step.eventGated ? "true" : "false");
}

bool isRunnableStep(const StepRecord& step) {
    switch (step.kind) {
    case StepKind::Aspirate:
    case StepKind::Dispense:
    case StepKind::Wash:
        // These tests are for zero only; negative values pass. Unreadable direction text of a
        // multi-position valve decodes to 0 and fails below.
        return step.volumeUl != 0.0 && step.flowUlPerSec != 0.0;
    case StepKind::MultiValve:
    case StepKind::TwoPosValve:
        return step.valvePosition != 0 && step.valveDirection != 0;
    case StepKind::None:
        break;
    }
    return false;
}
