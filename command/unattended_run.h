// A run with nobody watching it (dosel-run, a run asked for over the network
// or over SiLA 2) stops at the first fault, where the screen would tell the
// operator and carry on: a device that did not answer, a port that hung up, a
// valve move the valve never confirmed. The pump gets its stop line, the valve
// is left where it is, and the run record ends with the fault.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "command/command_result.h"
#include "record/run_event.h"

// The rows of the loaded method that will not run as written, as the Run
// view's check names them ("Row 3: volume or rate too large ..."), after a
// line saying so; empty when every row runs. An unattended run is refused on
// them; the screen only warns.
std::string rowsThatWillNotRun();

// Why a run that moves the pump is refused before the program has
// initialised the pump since it started.
inline constexpr const char* notInitialisedForRunText =
    "The pump has not been initialised since the program started: before that the controller reports no end of a "
    "move, and nobody watching this run could follow it. Initialise the pump first: start dosel-run with "
    "--initialize, call SiLA 2 Initialize, or choose Initialize Pump on the screen.";

// UI thread: Run for a caller who does not watch the screen. Unless
// `continueOnFault`, this run stops at its first fault; the screen's own Run
// leaves the next run to the operator again.
cmd::Result runUnattended(std::optional<int> repetitions, bool continueOnFault);

enum class RunFaultKind : int { None, PumpTimeout, ValveTimeout, ValveUnconfirmed, HangUp, EndNotReported };

// The codes callers read (the run resource, SiLA 2's error text).
inline constexpr std::array<std::string_view, 6> runFaultCodes{"",        "pump_timeout", "valve_timeout",
                                                                "valve_unconfirmed", "hang_up", "end_not_reported"};

struct RunFault {
    std::uint32_t run = 0; // the run record's number; 0: no run stopped at a fault yet
    RunFaultKind kind = RunFaultKind::None;
    std::string text;      // what went wrong, for a person
};

// UI thread, whenever a fault may have come (the cycle asks on a change of
// the devices' state and once a second; dosel-run each time round its loop).
// When an unattended run is running and a fault is seen, stops the run;
// true when it did.
bool stopRunAtFault();

// Any thread: the fault that stopped a run last.
RunFault lastRunFault();

// The fault a run record's event tells of (a time-out, a hang-up, a valve
// move unconfirmed, a move's end not reported), with the text a person reads;
// kind None for any other event. What a run that goes on at faults met.
RunFault faultOfEvent(const RunEvent& event);
