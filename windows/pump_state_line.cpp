/*
 * Compares the new text with what the control already shows, keeping no copy, and skips a missing
 * control.
 */
#include "windows/pump_state_line.h"

#include <string>

#include "command/pump_state.h"

void showPumpStateLine(ui::Handle window, int id, bool oneLine) {
    const ui::Handle line = ui::dlgItem(window, id);
    const std::string text = cmd::pumpStateWindowText(oneLine);
    if (line != ui::nullHandle && ui::windowText(line) != text) ui::setWindowText(line, text);
}
