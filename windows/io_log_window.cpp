/*
 * Gives the log edit a fixed-pitch font, empties it when it reports its text limit, and resets the
 * registry handle on closing.
 */
#include "windows/io_log_window.h"

#include "app/window_registry.h"

ui::LResult ioLogWindowProc(ui::Handle window, unsigned message, ui::WParam wParam, ui::LParam) {
    switch (message) {
    case ui::WM_INITDIALOG:
        ui::setFixedPitchFont(ui::dlgItem(window, ioLogEdit));
        return 1;
    case ui::WM_COMMAND:
        if (ui::lowWord(wParam) == static_cast<unsigned>(ioLogEdit) && ui::highWord(wParam) == ui::EN_MAXTEXT) {
            // A full log moves to the clipboard and starts again empty.
            const ui::Handle edit = ui::dlgItem(window, ioLogEdit);
            // The range 0 to -1 selects the whole text, so the cut empties the edit and replaces
            // what the clipboard held.
            ui::setSelection(edit, 0, -1);
            ui::cut(edit);
            return 1;
        }
        if (ui::lowWord(wParam) == static_cast<unsigned>(ui::IDCANCEL)) {
            ui::destroyWindow(window);
            windowRegistry.ioLogWindow = ui::nullHandle;
            return 1;
        }
        return 0;
    default:
        return 0;
    }
}
