/*
 * Fills the text field with the message for screen.errorIndex when the dialog starts, then waits
 * for its cancel command. That command and takeErrorReport both end in close, which clears the
 * registry entry that takeErrorReport checks.
 */
#include "windows/error_window.h"

#include "app/window_registry.h"
#include "windows/screen_state.h"

namespace {
void close(ui::Handle window) {
    ui::destroyWindow(window);
    windowRegistry.errorWindow = ui::nullHandle;
}
} // namespace

std::string takeErrorReport() {
    const ui::Handle window = windowRegistry.errorWindow.load();
    if (window == ui::nullHandle) return {};
    // The text is copied before close, because the field goes away with its window.
    std::string text = ui::windowText(ui::dlgItem(window, errorTextField));
    close(window);
    return text;
}

ui::LResult errorWindowProc(ui::Handle window, unsigned message, ui::WParam wParam, ui::LParam) {
    switch (message) {
    case ui::WM_INITDIALOG: {
        // An index out of the table names no device.
        const int index = screen.errorIndex >= 0 && screen.errorIndex < errorMessageCount ? screen.errorIndex : 0;
        ui::setWindowText(ui::dlgItem(window, errorTextField), errorMessages[static_cast<std::size_t>(index)]);
        return 1;
    }
    case ui::WM_COMMAND:
        if (ui::lowWord(wParam) != static_cast<unsigned>(ui::IDCANCEL)) return 0;
        close(window);
        return 1;
    default:
        return 0;
    }
}
