// dosel-run's user-interface thread: the program's own main window on the
// headless layer, driven through the command layer: Initialize Pump, Open with
// the method file, Run with the repetitions; Stop when told to stop. Every
// box the program raises and every refusal is printed, and a refusal ends the
// run with its exit code.
#pragma once

#include "headless/run_options.h"
#include "headless/run_output.h"

// Any thread: an "event" line came on standard input, for the method. Wakes
// the session.
void giveSessionEventLine();

// Runs the method as the options say and returns the exit code.
int runSession(const RunOptions& options, RunOutput& output);

// Wakes the session's loop (any thread).
void wakeSession();

// The signal watcher's thread: the first stop signal stops the pump from
// there at once, whatever the session's thread is doing, and wakes the
// session to end the program.
void takeStopSignal(int signal);
