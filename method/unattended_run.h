// A run with nobody watching it (dosel-run, a run asked for over the network)
// stops at the first fault, where the screen would tell the operator and
// carry on: a device that did not answer, a port that hung up, a valve move
// the valve never confirmed. The pump gets its stop line, the valve is left
// where it is, and the run record ends with the fault.
#pragma once

#include <string>

// The rows of the loaded method that will not run as written, as the Run
// view's check names them ("Row 3: volume or rate too large ..."), after a
// line saying so; empty when every row runs. An unattended run is refused on
// them; the screen only warns.
std::string rowsThatWillNotRun();

// How long the valve has to confirm a move before it counts as a fault.
inline constexpr int valveConfirmMs = 5000;

// UI thread, each time round the unattended loop. `timeout` is the text of a
// device time-out just reported, else empty. When a method runs and a fault
// is seen, stops the run and returns what went wrong; else empty.
std::string stopRunAtFault(const std::string& timeout);

// Forgets the valve lines counted so far (a new session, tests).
void resetFaultWatch();
