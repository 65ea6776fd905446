// The small Init window with the progress bar of the controller initialisation.
#pragma once

#include "platform/ui/ui.h"

ui::LResult initWindowProc(ui::Handle window, unsigned message, ui::WParam wParam,
                           ui::LParam lParam);
