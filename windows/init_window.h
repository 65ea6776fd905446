// The small Init window with the progress bar of the controller initialisation.
#pragma once

#include <atomic>

#include "platform/ui/ui.h"

// 1 until the Init window closes for the first time in the run.
extern std::atomic<int> firstInitPending;

// The bar inside the Init window while it is open. UI thread only.
extern ui::Handle initProgressBar;

ui::LResult initWindowProc(ui::Handle window, unsigned message, ui::WParam wParam,
                           ui::LParam lParam);
