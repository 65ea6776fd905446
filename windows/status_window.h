// The Status window: the pump's present speed in revolutions per minute.
#pragma once

#include "platform/ui/ui.h"

// The speed field.
inline constexpr int statusSpeedField = 7000;

ui::LResult statusWindowProc(ui::Handle window, unsigned message, ui::WParam wParam,
                             ui::LParam lParam);
