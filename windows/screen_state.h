// What the windows keep between their openings while the program runs: the
// Test window's last choices, the Setup window's port tables, the error the
// Error window shows, the Init window's bar, the Method window's heights and
// its save-then-close request. Never saved. UI thread only, but for
// closeAfterSave.
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/ui/ui.h"
#include "windows/setup_window.h"
#include "windows/test_window.h"

struct ScreenState {
    // The Test window's last choices; the numbers hold single-precision values.
    double testFlowValue = 10.0;
    VolumeUnit testFlowVolumeUnit = VolumeUnit::Microliter;
    TimeUnit testFlowTimeUnit = TimeUnit::Minute;
    double testFixedVolume = 10.0;
    VolumeUnit testFixedVolumeUnit = VolumeUnit::Microliter;

    // One table per port list of the Setup window, each rebuilt by its own
    // fill, so a port that comes or goes between the two fills cannot shift
    // one list against the other's table.
    PortChoice pumpPortChoice;
    PortChoice valvePortChoice;

    // Which text the Error window shows; set just before it opens.
    std::int8_t errorIndex = 0;

    // The bar inside the Init window while it is open.
    ui::Handle initProgressBar = ui::nullHandle;

    // The Method window's outer heights without and with its edit panel, pixels.
    int methodWindowShortHeight = 0;
    int methodWindowTallHeight = 0;
    // The operator asked to save before closing: a successful save closes the window.
    std::atomic<int> closeAfterSave{0};
};

extern ScreenState screen;
