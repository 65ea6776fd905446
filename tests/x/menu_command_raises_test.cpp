// A menu command whose window is open already brings that window to the
// front, as the window manager shows it: Utility > Status with the Status
// window behind the Test window makes it the active window again.
#include "app/messages.h"
#include "x/program_fixture.h"

namespace programtest {
namespace {

using MenuCommandRaises = ProgramOnDesktop;

TEST_F(MenuCommandRaises, AnOpenWindowComesToTheFront) {
    const struct {
        const char* name;
        int command;
        std::atomic<ui::Handle>* entry;
    } cases[] = {
        {"Status", msg::cmdStatus, &windowRegistry.statusWindow},
        {"Terminal", msg::cmdTerminal, &windowRegistry.terminalWindow},
        {"Test", msg::cmdTest, &windowRegistry.testWindow},
    };
    command(msg::cmdRunView);
    QWidget* other = widget(windowRegistry.runViewWindow.load());
    ASSERT_TRUE(desktop::framed(other));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        command(c.command);
        const ui::Handle window = c.entry->load();
        ASSERT_NE(window, ui::nullHandle);
        ASSERT_TRUE(desktop::framed(widget(window)));
        // Another window of the program in front of it.
        ASSERT_TRUE(desktop::activate(other));
        ASSERT_FALSE(widget(window)->isActiveWindow());
        command(c.command);
        EXPECT_EQ(c.entry->load(), window) << "the same window, not a second one";
        EXPECT_TRUE(driving::waitFor([&] { return widget(window)->isActiveWindow(); }, 10000));
    }
}

} // namespace
} // namespace programtest
