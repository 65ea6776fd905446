/*
 * Shows the pump speed in revolutions per minute, worked out afresh from the shared core values on
 * each repaintLamps message. Cancel destroys the window and clears its handle in the registry.
 */
#include "windows/status_window.h"

#include <array>

#include "app/messages.h"
#include "app/window_registry.h"
#include "core/core.h"
#include "core/motion.h"
#include "core/motion_state.h"
#include "pump/pump_settings.h"
#include "settings/number_text.h"

namespace {

// A pump at rest or an unknown size shows zero, which also keeps the table index in range.
// Otherwise flow divided by displacement gives revolutions per second: 10 µL/s at a nominal 50 µL
// is 0.2, shown as 12.0000 per minute.
void showSpeed(ui::Handle window) {
    const ui::Handle field = ui::dlgItem(window, statusSpeedField);
    const int size = core.pumpSettings.pumpSize.load();
    if (core.motionState.pumpMoving.load() == 0 || size < 0 || size >= pumpSizeCount) {
        ui::setWindowText(field, "0.00");
        return;
    }
    // The nominal displacement, whatever the measured one says: the speed
    // is what the operator asked of the pump size.
    const double rpm = core.currentFlowUlPerSec.load() / nominalUlPerRev[static_cast<std::size_t>(size)] * 60.0;
    std::array<char, 64> text{};
    formatFixed(text, rpm, 4);
    ui::setWindowText(field, text.data());
}

} // namespace

ui::LResult statusWindowProc(ui::Handle window, unsigned message, ui::WParam wParam, ui::LParam) {
    switch (message) {
    case ui::WM_INITDIALOG:
        return 1;
    case ui::WM_USER:
        if (ui::lowWord(wParam) == msg::repaintLamps) showSpeed(window);
        return 1;
    case ui::WM_COMMAND:
        if (ui::lowWord(wParam) != static_cast<unsigned>(ui::IDCANCEL)) return 0;
        ui::destroyWindow(window);
        windowRegistry.statusWindow = ui::nullHandle;
        return 1;
    default:
        return 0;
    }
}
