// The main window's commands 100 to 111 with their refusals.
#pragma once

void runMainCommand(int command);

// The refusals of New and Open: false when they refuse (with a box for the
// open Test window, silently otherwise).
bool methodMayOpen();
