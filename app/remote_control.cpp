/*
 * Shows the remote lock in the window titles and lets the operator end it. A change is only posted
 * to the main window, so the thread that reports it does not wait; the titles are rewritten later
 * by showRemoteControl, which reads the holder afresh at that time.
 */
#include "app/remote_control.h"

#include "app/main_window.h"
#include "app/messages.h"
#include "app/window_registry.h"
#include "command/audit.h"
#include "command/remote_lock.h"

void remoteLockChanged() {
    msg::postUser(windowRegistry.mainWindow.load(), msg::remoteControlChanged);
}

std::string remoteTitle(std::string_view title) {
    std::string out(title);
    if (const std::optional<cmd::LockHolder> holder = cmd::remoteLockHolder())
        out += " - locked by " + cmd::describeLockHolder(*holder);
    return out;
}

// The main and Test titles are built here from fixed texts, while the Method window only gets a
// message.
void showRemoteControl() {
    if (const ui::Handle main = windowRegistry.mainWindow.load(); main != ui::nullHandle)
        ui::setWindowText(main, remoteTitle(mainWindowTitle));
    if (const ui::Handle test = windowRegistry.testWindow.load(); test != ui::nullHandle)
        ui::setWindowText(test, remoteTitle("Test"));
    msg::postUser(windowRegistry.methodWindow.load(), msg::showFileTitle);
}

void breakRemoteLockFromScreen() {
    // Taken before the break, because the audit entry and the box still need the holder's
    // description afterwards.
    const std::optional<cmd::LockHolder> holder = cmd::remoteLockHolder();
    const ui::Handle main = windowRegistry.mainWindow.load();
    if (!holder || !cmd::breakRemoteLock()) {
        ui::messageBox(main, "No remote client holds the lock.", "fyi");
        return;
    }
    cmd::audit("lock break", cmd::done("The lock of " + cmd::describeLockHolder(*holder) + " was broken."));
    ui::messageBox(main,
                   "The lock of " + cmd::describeLockHolder(*holder) +
                       " was broken: every remote client may move the pump again.",
                   "fyi");
}
