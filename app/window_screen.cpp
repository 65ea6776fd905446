/*
 * Lets the command layer ask about the windows and drive them through an abstract screen. This
 * implementation answers from the window registry and passes orders on to the windows' own
 * functions, controls or messages; installWindowScreen hands the one object over.
 */
#include "app/window_screen.h"

#include <atomic>

#include "app/main_commands.h"
#include "app/main_window.h"
#include "app/messages.h"
#include "app/remote_control.h"
#include "app/window_registry.h"
#include "command/screen.h"
#include "windows/method_window.h"
#include "windows/test_window.h"

namespace {

bool isOpen(const std::atomic<ui::Handle>& entry) { return entry.load() != ui::nullHandle; }

class WindowScreen final : public cmd::Screen {
  public:
    bool methodWindowOpen() const override { return isOpen(windowRegistry.methodWindow); }
    bool testWindowOpen() const override { return isOpen(windowRegistry.testWindow); }
    bool initWindowOpen() const override { return isOpen(windowRegistry.initWindow); }
    bool calibrateWindowOpen() const override { return isOpen(windowRegistry.calibrateWindow); }

    void openTestWindow() override { runMainCommand(msg::cmdTest); }
    // The leading :: reaches the free function; without it the method would call itself.
    void closeTestWindow() override { ::closeTestWindow(); }
    void openMethodWindow() override { ::openMethodWindow(); }
    // Clears the registry entry as well, so methodWindowOpen gives false as soon as this returns.
    void closeMethodWindow() override {
        ui::destroyWindow(windowRegistry.methodWindow.load());
        windowRegistry.methodWindow.store(ui::nullHandle);
    }
    void showRepeat(bool repeat) override {
        ui::setCheck(ui::dlgItem(windowRegistry.methodWindow.load(), methodctl::repeat), repeat);
    }
    ui::Handle boxOwner() const override { return windowRegistry.mainWindow.load(); }
    // The serial I/O log's line, after the move's own lines.
    void tellMotionNotFollowed() override { msg::postUser(windowRegistry.mainWindow.load(), msg::motionNotFollowed); }

    // Posted, so the caller does not wait for the Calibrate window; dropped when that window is
    // closed.
    void calibrationMoveStopped() override {
        msg::postUser(windowRegistry.calibrateWindow.load(), msg::calibrationMoveStopped);
    }
    void remoteLockChanged() override { ::remoteLockChanged(); }
};

// Has static lifetime, so it is still there after installWindowScreen has returned.
WindowScreen windowScreen;

} // namespace

void installWindowScreen() { cmd::setScreen(windowScreen); }
