// The main window: an empty frame with the menu, the hub that opens the other
// windows, refuses conflicting commands and reacts to device time-outs.
#pragma once

#include "platform/ui/ui.h"

inline constexpr const char* mainWindowClass = "dosel";
inline constexpr const char* mainWindowTitle = "DOSEL Version 20170426a";

ui::LResult mainWindowProc(ui::Handle window, unsigned message, ui::WParam wParam, ui::LParam lParam);

// Creates the main window at 0,0 with the size of the work area (its creation
// then halves it); the menu is MENU_1.
ui::Handle createMainWindow();

// Called on the UI thread just before the main window is destroyed (closed by
// the operator or by a termination signal), while every window still stands:
// the program's servers stop taking calls and finish those they have.
using ClosingHook = void (*)();
void setClosingHook(ClosingHook hook);

// For an end by exit() that skips the main window's close (the platform
// ends the process so when the display's connection breaks): the pump's stop
// line first, then the cycle, the servers, the record, the trail and the
// settings end as on a close. False, and nothing done, when the close has
// run or the window never stood. UI thread.
bool endSessionAtExit();

// Opens the Method window and registers it (the method commands call this).
void openMethodWindow();

// The message loop's rule for the Enter key: the Terminal window is told.
void enterKeyRule(int virtualKey);
