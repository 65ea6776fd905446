// Keys go to the window the window manager made active, whatever window the
// operator worked in before: Escape closes the message in front of them and
// never the Test window (whose Quit stops the pump), and Enter there sends
// nothing the Terminal holds.
#include <QLineEdit>

#include "app/messages.h"
#include "windows/init_window.h"
#include "windows/terminal_window.h"
#include "windows/test_window.h"
#include "x/program_fixture.h"

namespace programtest {
namespace {

class ActiveWindowKeys : public ProgramOnDesktop {
protected:
    // The operator clicks into the Test window's flow field.
    void workInTheTestWindow() {
        if (windowRegistry.testWindow.load() == ui::nullHandle) command(msg::cmdTest);
        const ui::Handle test = windowRegistry.testWindow.load();
        ASSERT_NE(test, ui::nullHandle);
        ASSERT_TRUE(desktop::framed(widget(test)));
        ASSERT_TRUE(desktop::activate(widget(test)));
        const ui::Handle flow = ui::dlgItem(test, testFlowField);
        ASSERT_TRUE(desktop::click(widget(flow), widget(flow)->rect().center()));
        ASSERT_TRUE(driving::waitFor([flow] { return ui::focus() == flow; }));
    }

    // The window comes up in front, as the window manager shows it.
    void inFront(ui::Handle window) {
        ASSERT_NE(window, ui::nullHandle);
        ASSERT_NE(widget(window), nullptr);
        ASSERT_TRUE(desktop::framed(widget(window)));
        ASSERT_TRUE(desktop::activate(widget(window)));
    }
};

void openInit(ui::Handle main) {
    // As the initialisation opens it; it has no control that takes the focus.
    windowRegistry.initWindow = ui::createDialog("DIALOGINIT", main, initWindowProc);
}
void openStatus(ui::Handle main) { ui::sendMessage(main, ui::WM_COMMAND, static_cast<ui::WParam>(msg::cmdStatus), 0); }
void openError(ui::Handle main) { ui::sendMessage(main, ui::WM_USER, msg::deviceTimeout, 1); }

TEST_F(ActiveWindowKeys, EscapeClosesTheActiveWindowOnly) {
    struct Case {
        const char* name;
        void (*open)(ui::Handle main);
        std::atomic<ui::Handle>* entry;
    };
    const Case cases[] = {
        {"Init", openInit, &windowRegistry.initWindow},
        {"Status", openStatus, &windowRegistry.statusWindow},
        {"Error", openError, &windowRegistry.errorWindow},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        workInTheTestWindow();
        c.open(main);
        inFront(c.entry->load());
        ASSERT_TRUE(pressKey(QStringLiteral("Escape"), ui::VK_ESCAPE));
        EXPECT_TRUE(driving::waitFor([&] { return c.entry->load() == ui::nullHandle; })) << "the window stays open";
        EXPECT_NE(windowRegistry.testWindow.load(), ui::nullHandle) << "Escape closed the Test window";
    }

    // In the main window, which is no dialog, Escape closes nothing.
    workInTheTestWindow();
    ASSERT_TRUE(desktop::activate(widget(main)));
    ASSERT_TRUE(pressKey(QStringLiteral("Escape"), ui::VK_ESCAPE));
    EXPECT_NE(windowRegistry.testWindow.load(), ui::nullHandle) << "Escape closed the Test window";
}

TEST_F(ActiveWindowKeys, EnterInAnotherWindowSendsNoTerminalLine) {
    command(msg::cmdTerminal);
    const ui::Handle terminal = windowRegistry.terminalWindow.load();
    inFront(terminal);
    const ui::Handle out = ui::dlgItem(terminal, terminalOutBox);
    ASSERT_TRUE(desktop::click(widget(out), widget(out)->rect().center()));
    ASSERT_TRUE(desktop::run(QStringLiteral("xdotool"), {QStringLiteral("type"), QStringLiteral("VM")}));
    ASSERT_TRUE(driving::waitFor([out] { return ui::windowText(out) == "VM"; }));
    ASSERT_EQ(ui::focus(), out);

    openInit(main);
    inFront(windowRegistry.initWindow.load());
    ASSERT_TRUE(pressKey(QStringLiteral("Return"), ui::VK_RETURN));
    EXPECT_EQ(ui::windowText(out), "VM") << "Enter in the Init window sent the Terminal's line";

    // In the Terminal's own field Enter sends it.
    ASSERT_TRUE(desktop::activate(widget(terminal)));
    ASSERT_TRUE(driving::waitFor([out] { return ui::focus() == out; }));
    ASSERT_TRUE(pressKey(QStringLiteral("Return"), ui::VK_RETURN));
    EXPECT_EQ(ui::windowText(out), "");
}

} // namespace
} // namespace programtest
