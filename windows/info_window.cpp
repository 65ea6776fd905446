/*
 * Shows one of two fixed texts, chosen by a WM_USER message after the window exists, and resets
 * the registry handle when IDCANCEL closes it.
 */
#include "windows/info_window.h"

#include "app/messages.h"
#include "app/window_registry.h"

ui::LResult infoWindowProc(ui::Handle window, unsigned message, ui::WParam wParam, ui::LParam) {
    switch (message) {
    case ui::WM_INITDIALOG:
        return 1;
    case ui::WM_USER:
        // Another low word leaves the text unchanged but still returns 1.
        if (ui::lowWord(wParam) == msg::showPurpose)
            ui::setWindowText(ui::dlgItem(window, infoTextField), infoPurposeText);
        else if (ui::lowWord(wParam) == msg::showVersion)
            ui::setWindowText(ui::dlgItem(window, infoTextField), infoVersionText);
        return 1;
    case ui::WM_COMMAND:
        if (ui::lowWord(wParam) != static_cast<unsigned>(ui::IDCANCEL)) return 0;
        ui::destroyWindow(window);
        windowRegistry.infoWindow = ui::nullHandle;
        return 1;
    default:
        return 0;
    }
}
