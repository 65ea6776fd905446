// A note in the start directory (pump-in-motion.txt) while the program has set
// the pump in motion, so that a program started after a kill or a crash knows
// the pump may still run: the controller tells nothing at start (its resident
// program reports only changes) and nothing is sent to it to ask. Written
// through the atomic writer when a motion is issued, removed once a stop line
// went to the pump or it reported its stop, and at a clean close that sent
// the stop line. UI thread, but where noted.
#pragma once

#include <optional>
#include <string>

// Start: reads a note left by the last session; the box text to tell the
// operator once, empty when there was none.
std::string readPumpMotionNote();

// The note follows what the program did to the pump (the communication cycle
// asks after every change, the close once more). A failed write is said once.
void keepPumpMotionNote();

struct LeftRunning {
    std::string what;  // "a continuous dispense at 600 uL/min"
    std::string since; // local time with its UTC offset
};
// Any thread, cheap: whether the last session left the pump in motion and no
// stop line has gone to it nor has it reported its stop since this start.
bool pumpMayRunFromLastSession();
// Any thread: what the last session left the pump doing, while no stop line
// has gone to it nor has it reported its stop since this start.
std::optional<LeftRunning> pumpLeftRunning();
