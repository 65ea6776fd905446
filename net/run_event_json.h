// One event of a method run as a JSON object: the columns of its record line
// as keys, numbers as numbers, event_gated a boolean, empty cells left out.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// `run`, when not 0, is added as "run_id": the run the event belongs to.
std::string runEventJson(const std::vector<std::string>& cells, std::uint32_t run = 0);
