// The program's windows as the command layer's screen (command/screen.h).
#pragma once

// Before the main window is created: the commands open, close and tell the
// windows from then on.
void installWindowScreen();
