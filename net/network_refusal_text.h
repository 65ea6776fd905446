// The text a network caller reads for a refusal: the operator's own text,
// except where that names a window to close, which a caller without the
// windows (dosel-run, or a program on another machine) cannot reach; there
// it names the call that does the same.
#pragma once

#include <string>

#include "command/command_result.h"

[[nodiscard]] std::string networkRefusalText(const cmd::Result& result);
