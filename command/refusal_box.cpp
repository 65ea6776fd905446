/*
 * Shows a refused or failed command's message box and passes the same result back, so a caller can
 * return it directly.
 */
#include "command/refusal_box.h"

#include "command/screen.h"

namespace cmd {

const Result& showRefusal(const Result& result, ui::Handle window) {
    if (result.done() || !result.boxed()) return result;
    const ui::Handle owner = result.owner == BoxOwner::MainWindow ? currentScreen().boxOwner() : window;
    ui::messageBox(owner, result.text, result.caption);
    return result;
}

} // namespace cmd
