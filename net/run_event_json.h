// One event of a method run as a JSON object: the columns of its record line
// as keys, numbers as numbers, event_gated a boolean, empty cells left out.
#pragma once

#include <string>
#include <vector>

std::string runEventJson(const std::vector<std::string>& cells);
