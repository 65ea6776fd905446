// Runs a method: one decision per pass of the communication cycle, driven by
// the Run, Reset and Event buttons and the Repeat box of the Method window.
#pragma once

#include <atomic>

enum class MethodMode : int { None = 0, Idle = 1, Active = 2, Editing = 3 };

// A MethodMode value; None while no Method window is open.
extern std::atomic<int> methodMode;
// The row started last, -1 when none since the last reset; while editing, the
// row being edited.
extern std::atomic<int> currentStep;
// 1 when the operator pressed Event; taken by the runner on every pass.
extern std::atomic<int> eventSignalled;
// What is left of the current row's wait, ms; counted down by the
// communication cycle while the pump stands still.
extern std::atomic<int> waitCountdownMs;

inline MethodMode currentMethodMode() { return static_cast<MethodMode>(methodMode.load()); }

// Sets the mode; Idle also resets the runner and queues the pump's stop line.
// Tells the Method window, when it is open, to show the new mode.
void setMethodMode(MethodMode mode);

// The Event button: noted only while the pump stands still.
void signalMethodEvent();

// The runner's share of one pass of the communication cycle (communication
// thread, while the Method window is open). Reads the Repeat box as the window
// last left it and asks the window to keep the step list on the current row.
void runMethodCycle();
