/*
 * Keeps a flag for the remote lock and marks window titles by it; a change on any thread is
 * stored, then posted to the main window to be shown.
 */
#include "app/remote_control.h"

#include <atomic>

#include "app/main_window.h"
#include "app/messages.h"
#include "app/window_registry.h"

namespace {

std::atomic<bool> remoteLocked{false};

constexpr std::string_view lockedMark = " - locked by a remote SiLA 2 client";

} // namespace

void setRemoteLocked(bool locked) {
    // Stored before the post, so the handler reads the new value.
    remoteLocked.store(locked);
    msg::postUser(windowRegistry.mainWindow.load(), msg::remoteControlChanged);
}

std::string remoteTitle(std::string_view title) {
    std::string out(title);
    if (remoteLocked.load()) out += lockedMark;
    return out;
}

void showRemoteControl() {
    if (const ui::Handle main = windowRegistry.mainWindow.load(); main != ui::nullHandle)
        ui::setWindowText(main, remoteTitle(mainWindowTitle));
    if (const ui::Handle test = windowRegistry.testWindow.load(); test != ui::nullHandle)
        ui::setWindowText(test, remoteTitle("Test"));
    // The Method window is told to redo its own title.
    msg::postUser(windowRegistry.methodWindow.load(), msg::showFileTitle);
}
