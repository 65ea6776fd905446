// The serial I/O log window: every line sent to the pump and the valve and
// every line received from the valve, inserted by the device channels.
#pragma once

#include "platform/ui/ui.h"

// The edit control the channels insert into.
inline constexpr int ioLogEdit = 3000;

ui::LResult ioLogWindowProc(ui::Handle window, unsigned message, ui::WParam wParam,
                            ui::LParam lParam);
