// The rules between a method row's text and its decoded form (method/step.h).
#pragma once

#include <string_view>

#include "method/step.h"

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
