#include "windows/init_window.h"

#include "app/messages.h"
#include "app/window_registry.h"
#include "core/controller_init.h"
#include "core/core.h"
#include "windows/screen_state.h"

namespace {

// Client position and size of the bar, pixels. The layer works in device
// units at the default mapping, so the size needs no logical-to-device
// conversion (and there is no conversion that could fail).
constexpr int barLeft = 10;
constexpr int barTop = 56;
constexpr int barWidth = 220;
constexpr int barHeight = 20;

void closeInitWindow(ui::Handle window) {
    // The first close of the run, whatever caused it, brings up the Test window.
    if (core.firstInitPending.exchange(0) == 1)
        msg::postCommand(windowRegistry.mainWindow.load(), msg::cmdTest);
    ui::destroyWindow(window);
    windowRegistry.initWindow.store(ui::nullHandle);
}

} // namespace

ui::LResult initWindowProc(ui::Handle window, unsigned message, ui::WParam wParam, ui::LParam) {
    switch (message) {
    case ui::WM_INITDIALOG:
        screen.initProgressBar = ui::createProgressBar(
            window, ui::Rect{barLeft, barTop, barLeft + barWidth, barTop + barHeight});
        ui::setProgressRange(screen.initProgressBar, 0, initProgressRange);
        ui::setProgressStep(screen.initProgressBar, 1);
        return 1;
    case ui::WM_USER:
        if (ui::lowWord(wParam) != msg::initStep) return 0;
        ui::stepProgress(screen.initProgressBar);
        return 1;
    case ui::WM_COMMAND:
        if (ui::lowWord(wParam) != static_cast<unsigned>(ui::IDCANCEL)) return 0;
        closeInitWindow(window);
        return 1;
    case ui::WM_DESTROY:
        screen.initProgressBar = ui::nullHandle;
        return 0;
    default:
        return 0;
    }
}
