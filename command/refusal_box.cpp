/*
 * Shows a refusal in its box and passes the same result on by reference, so the caller's result
 * must outlive its use.
 */
#include "command/refusal_box.h"

#include "app/window_registry.h"

namespace cmd {

const Result& showRefusal(const Result& result, ui::Handle window) {
    if (result.done() || !result.boxed()) return result;
    const ui::Handle owner = result.owner == BoxOwner::MainWindow ? windowRegistry.mainWindow.load() : window;
    ui::messageBox(owner, result.text, result.caption);
    return result;
}

} // namespace cmd
