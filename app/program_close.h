// The operator's close of the main window: a method with unsaved changes is
// saved or dropped first, as the Method window's own close asks.
#pragma once

#include "platform/ui/ui.h"

// True when the program may end now: nothing unsaved, the method saved, or
// its changes dropped. False keeps it running (Cancel, a save that did not
// happen, or a termination that closed it while the question was up).
bool mayCloseProgram(ui::Handle mainWindow);
