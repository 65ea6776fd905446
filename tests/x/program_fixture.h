// The program's own windows on the desktop, as after a start without
// devices: the main window and the Test window, both framed by the window
// manager. Every key the program sees is counted, then the program's Enter
// rule applies to it.
#pragma once

#include <optional>
#include <vector>

#include <QWidget>
#include <gtest/gtest.h>

#include "app/main_window.h"
#include "app/window_registry.h"
#include "core/core.h"
#include "platform/ui/operator_input.h"
#include "platform/ui/view.h"
#include "qt/driving.h"
#include "qt/qt_program.h"
#include "serial/channel.h"
#include "support/scratch_directory.h"
#include "x/desktop.h"

namespace programtest {

// A window's outer rectangle on screen, the window manager's frame included.
inline ui::Rect onScreen(const QWidget* window) {
    const QRect r = window->frameGeometry();
    return ui::Rect{r.left(), r.top(), r.left() + r.width(), r.top() + r.height()};
}

inline std::vector<int>& keysSeen() {
    static std::vector<int> keys;
    return keys;
}

class ProgramOnDesktop : public ::testing::Test {
protected:
    void SetUp() override {
        keysSeen().clear();
        ui::setKeyDownHook([](int key) {
            keysSeen().push_back(key);
            enterKeyRule(key);
        });
        core.pump.portIndex = -1;
        core.valve.portIndex = -1;
        program.emplace();
        main = program->main;
        ASSERT_NE(main, ui::nullHandle);
        ASSERT_TRUE(desktop::framed(widget(main)));
        ASSERT_TRUE(driving::waitFor([] { return windowRegistry.testWindow.load() != ui::nullHandle; }));
        ASSERT_TRUE(desktop::framed(widget(windowRegistry.testWindow.load())));
    }

    void TearDown() override {
        program.reset();
        ui::setKeyDownHook(nullptr);
    }

    QWidget* widget(ui::Handle handle) const { return program->view->widgetFor(handle); }

    void command(int id) {
        ui::sendMessage(main, ui::WM_COMMAND, static_cast<ui::WParam>(id), 0);
        driving::settle();
    }

    // A key pressed on the keyboard, once the program has handled it and what it posted.
    static bool pressKey(const QString& key, int virtualKey) {
        const auto seen = keysSeen().size();
        if (!desktop::pressKey(key)) return false;
        const bool handled = driving::waitFor(
            [&] { return keysSeen().size() > seen && keysSeen().back() == virtualKey; }, 10000);
        ui::detail::serveQueue();
        driving::settle();
        return handled;
    }

    ScratchDirectory scratch;
    std::optional<QtProgram> program;
    ui::Handle main = ui::nullHandle;
};

} // namespace programtest
