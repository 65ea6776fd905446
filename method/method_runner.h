// Runs a method: one decision per pass of the communication cycle, driven by
// the Run, Reset and Event buttons and the Repeat box of the Method window.
#pragma once

#include <atomic>
#include <cstdint>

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

// Repetitions of the method begun since the last reset; 1 while the first runs.
extern std::atomic<int> repetitionsBegun;
// Beside the Repeat box, for runs asked for by count: above 0, no repetition
// begins once this many have. 0: the box alone decides.
extern std::atomic<int> repetitionLimit;
// 1 from the pass that found the last row done with no repetition to follow,
// until the next row starts or a reset.
extern std::atomic<int> methodFinished;
// When the running method began (Run) and its row started, on the tick
// count, and the delivery tally at Run: what a view opened later counts from.
extern std::atomic<std::uint32_t> runBeganTick;
extern std::atomic<std::uint32_t> rowBeganTick;
extern std::atomic<double> runBeganFinishedUl;
// 1 while the next row waits for Event and nothing else.
extern std::atomic<int> waitingForEvent;
// 1: no further row starts (a remote client paused the run); the row that
// runs ends as it would. A reset clears it.
extern std::atomic<int> methodHeld;
// The Method window's Repeat box as the operator left it: 0 when the window
// opens, then the box's state after each click. The runner reads it once per
// pass instead of asking the window, so a busy UI thread never holds a pass up.
extern std::atomic<int> repeatBoxTicked;

// 1 while nobody watches the run that runs (dosel-run, a run asked for over
// the network or SiLA 2), whether it stops at faults or not: the row after a
// valve row starts only once the valve has confirmed its move
// (method/valve_confirmation.h), so a move never confirmed is no step the
// next row builds on. Set as the run begins (method/unattended_run.h),
// cleared as it ends.
extern std::atomic<int> nobodyWatching;
// 1 while that run also stops at its first fault (no continue_on_fault): no
// row starts after a device fault.
extern std::atomic<int> unattendedRun;

inline MethodMode currentMethodMode() { return static_cast<MethodMode>(methodMode.load()); }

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
