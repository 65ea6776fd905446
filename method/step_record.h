// The decoded form of one method row, and the rules between a row's text and
// its numbers.
#pragma once

#include <cstdint>
#include <string_view>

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


struct MethodRow;
// What a row's text means; touches nothing else.
StepRecord decodeMethodRow(const MethodRow& row);
// Whether a kind is a valve step (Multi Valve, Two Pos Valve).
[[nodiscard]] bool isValveKind(StepKind kind);
// Rewrites all five fields of a row from a step.
void encodeMethodRow(const StepRecord& step, MethodRow& row);
// Whether a decoded row can be run: a known kind with a volume and a flow, or
// a valve position and direction.
bool isRunnableStep(const StepRecord& step);

// The action text of a step kind as rows hold it ("Multi Valve"); empty for None.
std::string_view stepActionText(StepKind kind);
// "Short", "CW" or "CCW" for a ValveDirection value; empty otherwise.
std::string_view valveDirectionText(int direction);
