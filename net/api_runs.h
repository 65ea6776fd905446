// The method runs as resources of the network interface: each by the number
// its events carry, in the state its events left it, until a terminal one.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "record/run_event.h"

namespace api_runs {

// A run a call began: known from now, before its first event arrives.
void begun(std::uint32_t id);
// The recorder's listener, for every event of every run (any thread).
void note(const RunEvent& event);
// JSON of the run: id, state (running, waiting_for_event with the row it waits
// at, finished, reset, closed, stopped at a fault, with the fault's code and
// text), terminal and rows started; nothing for a run it does not know (not
// begun, or long gone).
std::optional<std::string> runJson(std::uint32_t id);

} // namespace api_runs
