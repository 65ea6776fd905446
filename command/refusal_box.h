// How a window shows what a command refused or failed: the box the operator
// has always seen there, owned by the window or by the main window.
#pragma once

#include "command/command_result.h"
#include "platform/ui/ui.h"

namespace cmd {

// Shows the result's box, if it has one; returns the result for the caller.
const Result& showRefusal(const Result& result, ui::Handle window);

} // namespace cmd
