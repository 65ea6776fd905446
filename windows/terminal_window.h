// The Terminal window: command lines typed for the pump controller and the
// controller's replies.
#pragma once

#include "platform/ui/ui.h"

// Control ids.
inline constexpr int terminalInBox = 300;
inline constexpr int terminalOutBox = 301;
inline constexpr int terminalSendButton = 302;

// A typed line keeps at most this many characters.
inline constexpr int terminalLineLen = 119;

ui::LResult terminalWindowProc(ui::Handle window, unsigned message, ui::WParam wParam,
                               ui::LParam lParam);
