// The pump's state on a line of a window, in the windows' short form
// (cmd::pumpStateWindowText). UI thread.
#pragma once

#include "platform/ui/ui.h"

// Puts the short form into the window's text control `id` when it changed.
void showPumpStateLine(ui::Handle window, int id, bool oneLine = false);
