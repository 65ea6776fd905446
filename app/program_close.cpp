/*
 * Settles what happens to unsaved method changes before the main window closes; the question comes
 * only when the Method window is open and the modified flag is set.
 */
#include "app/program_close.h"

#include "app/window_registry.h"
#include "core/core.h"
#include "core/method_runner.h"
#include "method/method_table.h"
#include "windows/method_commands.h"
#include "windows/method_window.h"

bool mayCloseProgram(ui::Handle mainWindow) {
    const ui::Handle method = windowRegistry.methodWindow.load();
    if (method == ui::nullHandle || core.methodModified.load() == 0) return true;
    const int answer = ui::messageBox(mainWindow, "Do you want to save this method before closing?", "?",
                                      ui::BoxButtons::YesNoCancel);
    // The box can outlast its owner, so the answer counts only while the main window still stands.
    if (!ui::isWindow(mainWindow)) return false;
    if (answer == ui::IDNO) return true;
    if (answer != ui::IDYES) return false;
    // The rows are saved as End Edit leaves them; an edit in progress cannot be saved.
    if (currentMethodMode() == MethodMode::Editing)
        ui::sendMessage(method, ui::WM_COMMAND, ui::makeWParam(methodctl::endEdit, ui::BN_CLICKED), 0);
    // Tested again because the window may have gone during the save.
    return saveMethodBeforeQuitting() && ui::isWindow(mainWindow);
}
