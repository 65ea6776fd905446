// What the program knows of the valve, on a line beside the pump's in the Test
// and Method windows: its port open ("ready"), none open ("not connected"), or
// its device hung up ("lost"). The valve reports no motion of its own, so that
// is all there is to know. UI thread.
#pragma once

#include <string>

#include "platform/ui/ui.h"

// "Valve: ready (COM50)", "Valve: not connected (no port chosen)", "Valve: lost (COM50 hung up)".
[[nodiscard]] std::string valveStateWindowText();
// Puts it into the window's text control `id` when it changed.
void showValveStateLine(ui::Handle window, int id);
