// The small Init window with the progress bar of the controller initialisation.
#pragma once

#include "platform/ui/ui.h"

// The bar inside the Init window while it is open. UI thread only.
extern ui::Handle initProgressBar;

ui::LResult initWindowProc(ui::Handle window, unsigned message, ui::WParam wParam,
                           ui::LParam lParam);
