// The Terminal window (typed lines, the Enter rule, the reply ring, the in box
// that never keeps the focus) and the serial I/O log window.
#include <string>
#include <string_view>
#include <vector>

#include "core/core.h"
#include "support/window_fixture.h"
#include "windows/io_log_window.h"
#include "windows/status_window.h"
#include "windows/terminal_window.h"

namespace {

using Lines = std::vector<std::string>;

// Exercises both directions of the terminal through the pump channel. Outgoing text is typed into
// the out box, sent by Enter or the Send button and read back with takeLines; incoming bytes are
// fed to the channel one by one and must show up in the in box once the posted messages are
// pumped. The window has to be open and registered for either path, and the last test checks the
// log window's edit box in the same fixture.
class TerminalWindowTest : public WindowFixture {
  protected:
    ui::Handle openTerminal() {
        return window = open("DIALOGTERMINAL", terminalWindowProc, windowRegistry.terminalWindow);
    }
    ui::Handle item(int id) const { return ui::dlgItem(window, id); }
    // The controller's bytes as the pump channel receives them.
    static void receive(std::string_view bytes) {
        // The bytes are all accepted before the messages are pumped, so the window can find
        // several finished replies waiting at one look.
        for (char byte : bytes) acceptByte(core.pump, byte);
        ui::headless::pumpMessages();
    }
    void enter() {
        // Posts the Enter message straight to the terminal, wherever the focus is, so the window
        // itself has to decide whether the line may go.
        msg::postUser(windowRegistry.terminalWindow.load(), msg::terminalEnter);
        ui::headless::pumpMessages();
    }

    // Keeps its value after the window closes, which lets a test ask whether the old handle still
    // names a window.
    ui::Handle window = ui::nullHandle;
};

TEST_F(TerminalWindowTest, EnterSendsTheLineOnlyFromTheOutBox) {
    openTerminal();
    EXPECT_EQ(ui::focus(), item(terminalOutBox));
    ui::input::type(item(terminalOutBox), "PR MV");
    enter();
    EXPECT_EQ(takeLines(), Lines{"PR MV"});
    EXPECT_EQ(text(window, terminalOutBox), "");
    EXPECT_EQ(ui::focus(), item(terminalOutBox));

    enter(); // an empty out box sends an empty line
    EXPECT_EQ(takeLines(), Lines{""});

    // Enter must do nothing while the focus is on the Send button or in another window. One check
    // after both attempts is enough, as a line sent by either would still be waiting in takeLines.
    ui::input::type(item(terminalOutBox), "MV");
    ui::input::focusOn(item(terminalSendButton));
    enter();
    const ui::Handle status = open("DIALOGSTATUS", statusWindowProc, windowRegistry.statusWindow);
    ui::input::focusOn(ui::dlgItem(status, ui::IDCANCEL));
    enter();
    EXPECT_TRUE(takeLines().empty());
    EXPECT_EQ(text(window, terminalOutBox), "MV");
}

// Unlike Enter, Send leaves the text in the box, so a second click sends the same line again.
TEST_F(TerminalWindowTest, SendKeepsTheTextAndLinesAreCutTo119Characters) {
    openTerminal();
    ui::input::type(item(terminalOutBox), "VM=100");
    ui::input::click(item(terminalSendButton));
    ui::input::click(item(terminalSendButton));
    EXPECT_EQ(takeLines(), (Lines{"VM=100", "VM=100"}));
    EXPECT_EQ(text(window, terminalOutBox), "VM=100");
    EXPECT_EQ(ui::focus(), item(terminalOutBox));

    const std::string typed(130, 'x');
    ui::input::editText(item(terminalOutBox), typed);
    enter();
    // Of the 130 characters typed, the first terminalLineLen reach the pump and the rest are
    // dropped, not sent as a second line.
    EXPECT_EQ(takeLines(), Lines{typed.substr(0, terminalLineLen)});
}

TEST_F(TerminalWindowTest, WithoutAPumpPortTheLineIsDroppedAndTheBoxEmptied) {
    // The handle given back can be ignored, because TearDown closes both ends of the pipe itself.
    swapHandle(core.pump, port::nullHandle);
    openTerminal();
    ui::input::type(item(terminalOutBox), "MV");
    enter();
    EXPECT_TRUE(takeLines().empty());
    EXPECT_EQ(text(window, terminalOutBox), "");
    EXPECT_TRUE(ui::headless::shownBoxes().empty());
}

TEST_F(TerminalWindowTest, RepliesAppearWholeExceptEmptyOnesAndEarlierOnes) {
    receive("before opening\r");
    openTerminal();
    EXPECT_EQ(text(window, terminalInBox), "");

    const std::string longest(maxLineLen, 'r');
    // A carriage return ends a reply. The line feed after "MV" and the return behind it make a
    // line with nothing to show, so "~" follows directly, and a reply of exactly maxLineLen
    // characters must arrive uncut.
    receive("MV\r\n\r~\r" + longest + "\r");
    EXPECT_EQ(text(window, terminalInBox), "MV\r\n~\r\n" + longest + "\r\n");

    // Replies that came between two looks are all shown, in order.
    ui::setWindowText(item(terminalInBox), "");
    for (char c : std::string_view("abc")) acceptByte(core.pump, c), acceptByte(core.pump, '\r');
    ui::headless::pumpMessages();
    EXPECT_EQ(text(window, terminalInBox), "a\r\nb\r\nc\r\n");
}

TEST_F(TerminalWindowTest, InBoxNeverKeepsTheFocusAndMovesToTheClipboardWhenFull) {
    openTerminal();
    ui::input::focusOn(item(terminalInBox));
    EXPECT_EQ(ui::focus(), item(terminalOutBox));

    // "0123456789" with its line end fills the limit of 12 exactly. The 6 characters of "next" no
    // longer fit, so the old text moves to the clipboard and the box starts again with the new
    // reply.
    ui::setTextLimit(item(terminalInBox), 12);
    receive("0123456789\r");
    receive("next\r");
    EXPECT_EQ(ui::clipboardText(), "0123456789\r\n");
    EXPECT_EQ(text(window, terminalInBox), "next\r\n");
}

// The reply must still be added to the in box while the focus stays on the other window's button.
TEST_F(TerminalWindowTest, AReplyDoesNotPullTheFocusFromAnotherWindow) {
    openTerminal();
    const ui::Handle status = open("DIALOGSTATUS", statusWindowProc, windowRegistry.statusWindow);
    const ui::Handle close = ui::dlgItem(status, ui::IDCANCEL);
    ui::input::focusOn(close);
    receive("MV\r");
    EXPECT_EQ(text(window, terminalInBox), "MV\r\n");
    EXPECT_EQ(ui::focus(), close);
}

TEST_F(TerminalWindowTest, CloseClearsTheEntryAndLaterRepliesAreLost) {
    openTerminal();
    ui::input::keyDown(ui::VK_ESCAPE);
    EXPECT_FALSE(ui::isWindow(window));
    EXPECT_EQ(windowRegistry.terminalWindow.load(), ui::nullHandle);
    // With no terminal registered the reply is not kept for later, so the reopened window starts
    // empty.
    receive("late\r");
    openTerminal();
    EXPECT_EQ(text(window, terminalInBox), "");
}

using IoLogWindowTest = WindowFixture;

TEST_F(IoLogWindowTest, UsesAFixedFontAndEmptiesItselfWhenFull) {
    const ui::Handle log = open("DIALOG_1", ioLogWindowProc, windowRegistry.ioLogWindow);
    const ui::Handle edit = ui::dlgItem(log, ioLogEdit);
    EXPECT_TRUE(ui::hasFixedPitchFont(edit));
    // The lines are 19 and 21 characters long with their line ends: the first fits into 30, both
    // together do not, so the first goes to the clipboard and the second stands alone.
    ui::setTextLimit(edit, 30);
    const char first[] = "PUMP OUT:  VM=405\r\n";
    const char second[] = "PUMP OUT:  MR=24320\r\n";
    ui::sendMessage(edit, ui::EM_REPLACESEL, 0, reinterpret_cast<ui::LParam>(first));
    ui::sendMessage(edit, ui::EM_REPLACESEL, 0, reinterpret_cast<ui::LParam>(second));
    EXPECT_EQ(ui::clipboardText(), first);
    EXPECT_EQ(ui::windowText(edit), second);

    ui::input::closeBox(log);
    EXPECT_FALSE(ui::isWindow(log));
    EXPECT_EQ(windowRegistry.ioLogWindow.load(), ui::nullHandle);
}

} // namespace
