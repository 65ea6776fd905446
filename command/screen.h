// What the commands need of a screen, declared here so that the command layer
// knows no window: the window side registers its own at start (setScreen).
// Without one, no window is open and nothing is shown.
#pragma once

#include "platform/ui/ui.h"

namespace cmd {

class Screen {
  public:
    Screen() = default;
    Screen(const Screen&) = delete;
    Screen& operator=(const Screen&) = delete;
    virtual ~Screen() = default;

    // Any thread: which of the windows that decide a refusal is open.
    [[nodiscard]] virtual bool methodWindowOpen() const { return false; }
    [[nodiscard]] virtual bool testWindowOpen() const { return false; }
    [[nodiscard]] virtual bool initWindowOpen() const { return false; }
    [[nodiscard]] virtual bool calibrateWindowOpen() const { return false; }

    // UI thread.
    virtual void openTestWindow() {}
    virtual void closeTestWindow() {}
    // The method in the table is shown; its closing has emptied the table.
    virtual void openMethodWindow() {}
    virtual void closeMethodWindow() {}
    // The Repeat box, as a caller set the repetitions.
    virtual void showRepeat(bool /*repeat*/) {}
    // The window that owns a box the main window would own.
    [[nodiscard]] virtual ui::Handle boxOwner() const { return ui::nullHandle; }
    // A move went to a pump that does not report its moves: said once.
    virtual void tellMotionNotFollowed() {}

    // Any thread.
    virtual void calibrationMoveStopped() {}
    virtual void remoteLockChanged() {}
};

// At start, before any command; the screen lives as long as the program.
void setScreen(Screen& screen);
[[nodiscard]] Screen& currentScreen();

} // namespace cmd
