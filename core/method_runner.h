// Runs a method: one decision per pass of the communication cycle, driven by
// the Run, Reset and Event buttons and the Repeat box of the Method window.
#pragma once

#include <atomic>
#include <cstdint>

#include "core/core.h" // the runner's words and its MethodMode

[[nodiscard]] MethodMode currentMethodMode();

// Sets the mode; Idle also resets the runner and queues the pump's stop line.
// Tells the Method window, when it is open, to show the new mode.
void setMethodMode(MethodMode mode);

// Any thread: a running method goes Idle as Reset leaves it (the record ends,
// the stop line is queued); false when none was running.
bool haltMethodRun();

// The Event button: noted only while the pump stands still.
void signalMethodEvent();

// The runner's share of one pass of the communication cycle (communication
// thread, while a method is loaded). Reads the Repeat box as the window last
// left it; what it started the windows hear of after the pass
// (app/live_windows.h).
void runMethodCycle();

// Tests: called on the communication thread in the pass that started a row,
// once the row's lines are queued and before any of them can go out; null
// for none.
void setRowStartObserver(void (*observer)(int row));
