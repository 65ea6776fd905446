// The chosen pump's flow limits, as every caller's move is checked against them.
#pragma once

#include <string>

// Whether the chosen pump may run at `flowUlPerSec`; a flow that is not a
// number is not.
bool flowWithinLimits(double flowUlPerSec);
// The limit that `flowUlPerSec` (rejected) broke, as the operator reads it.
std::string flowLimitText(double flowUlPerSec);
