// The operator's actions as functions: one per action, each deciding with the
// windows' own checks, limits and texts, in their order, and returning what
// came of it (command_result.h). Every caller goes through here:
//
// - the windows call them from their procedures and show the result's box for
//   a refusal (showRefusal, refusal_box.h), so the screen is what it was;
// - dosel-run, the HTTP interface and the SiLA 2 server call them directly
//   and pass the result on (its code for programs, its text for people). They
//   never click a control, type into a field or read a box.
//
// Threads: every function runs on the user-interface thread (a caller on
// another thread goes through ui::runOnUiThread, and is refused while the
// operator has a dialog open), except stop(), which any thread may call at
// any time: it puts the pump's stop line on the wire and ends whatever moves
// the pump, without waiting for the user-interface thread.
//
// A call that the screen would answer with a question (close with unsaved
// edits) takes the answer as an argument; Unsaved::Ask refuses with the
// question's text and changes nothing.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "command/command_result.h"
#include "core/motion.h"
#include "valve/valve_commands.h"

namespace cmd {

// Initialize Pump: the Init window and the controller program.
Result initialisePump();

// The Test window's Dispense and Aspirate: a continuous run, or a fixed volume.
// Refused with pump_moving while a move is in progress, whoever asked for it;
// only the Test window changes the flow or direction of its own continuous run.
enum class RunBy { Caller, TestWindow };
Result runPump(double flowUlPerSec, PumpDirection direction, RunBy by = RunBy::Caller);
Result movePump(double flowUlPerSec, double volumeUl, PumpDirection direction);

// Any thread: the stop line now, a running method reset, a Calibrate move ended.
Result stop();

// A valve turn as a valve row makes it.
Result moveValve(int position, ValveDirection direction, ValveKind kind);

// New and Open's refusals, before the file dialog.
Result mayOpenMethod();
// Open with the text of a method file; `title` names it (ending in ".pmf").
// The Test window is closed first unless it is driving the pump.
Result loadMethodText(std::string_view text, std::string_view title);
// Open with a method file that the caller names, as the Open dialog would.
Result loadMethodFile(std::string_view path);

enum class Unsaved { Ask, Discard, Save };
// The Method window's Close. Save writes the method into its own file first.
Result closeMethod(Unsaved unsaved);

// Run. `repetitions` (0: until Reset) sets the Repeat box first; without it,
// the box decides as the operator left it.
Result runMethod(std::optional<int> repetitions);
Result resetMethod();
Result methodEvent();
// Pause: no further row starts, the row that runs ends as it would; the run
// record says so. Run or Resume goes on from there.
Result pauseMethod();
Result resumeMethod();

// The Calibrate window's moves: whether the pump may move now (asked before
// the window reads its fields), and the move of an exact microstep count at a
// flow, with the nominal displacement.
Result calibrationMayMove();
Result calibrationMove(double flowUlPerMin, std::int32_t microsteps, PumpDirection direction);

} // namespace cmd
