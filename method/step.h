// One method row decoded: what it does and with which numbers. A plain type,
// so the run events can carry a row without depending on the rules that make it
// (method/step_record.h).
#pragma once

#include <cstdint>

// The gaps in the numbering are part of the format.
enum class StepKind : int { None = 0, Aspirate = 1, Dispense = 2, Wash = 5, MultiValve = 6, TwoPosValve = 7 };

struct StepRecord {
    StepKind kind = StepKind::None;
    double volumeUl = 0.0;
    double flowUlPerSec = 0.0;
    std::int32_t waitMs = 0;
    bool eventGated = false;
    int valvePosition = 0;  // 1..16 multi-position, 1 (A) or 2 (B) two-position, 0 pump steps
    int valveDirection = 0; // ValveDirection of a valve step, 0 when not recognised
};
