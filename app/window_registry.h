// Which window of the program is open: one handle per window, null while it is
// closed. Written on the UI thread, read on both.
#pragma once

#include <atomic>

#include "platform/ui/ui.h"

struct WindowRegistry {
    std::atomic<ui::Handle> mainWindow{ui::nullHandle};
    std::atomic<ui::Handle> testWindow{ui::nullHandle};
    std::atomic<ui::Handle> setupWindow{ui::nullHandle};
    std::atomic<ui::Handle> ioLogWindow{ui::nullHandle};
    std::atomic<ui::Handle> initWindow{ui::nullHandle};
    std::atomic<ui::Handle> methodWindow{ui::nullHandle};
    std::atomic<ui::Handle> errorWindow{ui::nullHandle};
    std::atomic<ui::Handle> infoWindow{ui::nullHandle};
    std::atomic<ui::Handle> terminalWindow{ui::nullHandle};
    std::atomic<ui::Handle> statusWindow{ui::nullHandle};
    std::atomic<ui::Handle> calibrateWindow{ui::nullHandle};
    std::atomic<ui::Handle> runViewWindow{ui::nullHandle};
};

extern WindowRegistry windowRegistry;
