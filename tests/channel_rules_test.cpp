/*
 * Pins down how the two serial channels turn incoming bytes into replies and when they release
 * queued lines. Bytes go straight into acceptByte or arrive through a pseudo-terminal and
 * drainInput; outgoing lines pass through enqueueLine and sendNextLine and are read at the far
 * end. The tests work on the global core and windowRegistry, so the fixture resets the channels
 * before and after each test and clears the window handles at the end. Where a second thread
 * sends, the test thread keeps pumping messages, because boxes and log text are handled on the UI
 * thread.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "app/messages.h"
#include "app/window_registry.h"
#include "core/core.h"
#include "core/motion_state.h"
#include "platform/port/port.h"
#include "platform/ui/headless.h"
#include "platform/ui/ui.h"
#include "resources/dialog_templates.h"
#include "serial/channel.h"
#include "sim/pty.h"
#include "support/channel_reset.h"
#include "support/pty_ports.h"

namespace {

using pty_test::readFar;
using pty_test::writeFar;

// logText reads control 3000, so this id must stay the same in both places.
constexpr ui::ControlTemplate logControls[] = {
    {ui::ControlKind::Edit, 3000, "", 0, 0, 200, 100, ui::style::multiLine},
};
constexpr ui::DialogTemplate testWindow{"CHANNELTEST", "test", 0, 0, 200, 100, ui::style::caption, logControls};
constexpr const ui::DialogTemplate* testTemplates[] = {&testWindow};

std::vector<unsigned> userCodes;
// Keeps the low word of wParam from each WM_USER message and returns 0 for everything, so the same
// procedure can serve the log, terminal and main windows.
ui::LResult recordingProc(ui::Handle, unsigned message, ui::WParam wParam, ui::LParam) {
    if (message == ui::WM_USER) userCodes.push_back(ui::lowWord(wParam));
    return 0;
}


// Both channels on pseudo-terminals whose device side the test reads and writes.
class Channel : public ::testing::Test {
  protected:
    // The user interface and its templates come first because tests create windows from them. The
    // port handles are set after resetChannel, so that the reset cannot undo them.
    void SetUp() override {
        ui::initialise();
        ui::headless::reset();
        ui::installDialogTemplates(testTemplates);
        userCodes.clear();
        for (SerialChannel* c : {&core.pump, &core.valve}) resetChannel(*c);
        resetTerminalRing();
        core.motionState.pumpMoving = 0;
        ASSERT_TRUE(pumpFar.open());
        ASSERT_TRUE(valveFar.open());
        core.pump.handle = openSide(pumpFar);
        core.valve.handle = openSide(valveFar);
    }
    // Each port is closed while its channel still holds the handle. The registry must not keep
    // handles of windows that end with ui::shutdown, and the program's own templates replace the
    // test template for whatever runs next.
    void TearDown() override {
        for (SerialChannel* c : {&core.pump, &core.valve}) {
            port::close(c->handle);
            resetChannel(*c);
        }
        windowRegistry.mainWindow = ui::nullHandle;
        windowRegistry.ioLogWindow = ui::nullHandle;
        windowRegistry.terminalWindow = ui::nullHandle;
        ui::shutdown();
        ui::headless::reset();
        resources::installDialogTemplates();
    }
    static port::Handle openSide(const sim::Pty& far) {
        const port::Handle h = port::openExclusive(far.slavePath().c_str());
        port::applyLine(h, 9600);
        return h;
    }
    // Bypasses the port, so a test decides exactly where the input stops, even in the middle of a
    // line.
    static void feed(SerialChannel& c, std::string_view bytes) {
        for (char b : bytes) acceptByte(c, b);
    }
    // Taking a reply removes it from the ring, so a second call returns only what has arrived
    // since the first.
    static std::vector<std::string> terminalReplies() {
        std::vector<std::string> replies;
        std::array<char, slotSize> reply{};
        while (takeTerminalReply(reply)) replies.emplace_back(reply.data());
        return replies;
    }
    static std::string logText() { return ui::windowText(ui::dlgItem(windowRegistry.ioLogWindow, 3000)); }
    void openLog() { windowRegistry.ioLogWindow = ui::createDialog("CHANNELTEST", ui::nullHandle, recordingProc); }

    sim::Pty pumpFar;
    sim::Pty valveFar;
};

TEST_F(Channel, PumpReplyRules) {
    struct Case {
        const char* input;
        int movingBefore;
        std::vector<std::string> replies;
        int movingAfter;
        int readyAfter;
        int lineLenAfter;
    } const cases[] = {
        {"abc\r\n>", 0, {"abc"}, 0, 1, 0},
        {"?", 0, {}, 0, 1, 0},
        {"a>b\r", 0, {"a>b"}, 0, 1, 0},
        {"x?\r", 0, {"x?"}, 0, 1, 0},
        {"~\r\n", 0, {"~"}, 1, 1, 0},
        {"|\r\n", 1, {"|"}, 0, 1, 0},
        {"ab|cd", 1, {}, 0, 0, 5},
        {"\r", 0, {""}, 0, 1, 0},
        {"EX 1\r\n>|\r\n", 1, {"EX 1", "|"}, 0, 1, 0},
    };
    for (const Case& c : cases) {
        // An unfinished case leaves text behind: without this reset the 5 characters of "ab|cd"
        // would become part of the next case's reply.
        core.pump.lineLen = 0;
        core.pump.ready = 0;
        core.motionState.pumpMoving = c.movingBefore;
        feed(core.pump, c.input);
        EXPECT_EQ(core.pump.ready, c.readyAfter) << c.input;
        EXPECT_EQ(terminalReplies(), c.replies) << c.input;
        EXPECT_EQ(core.motionState.pumpMoving, c.movingAfter) << c.input;
        EXPECT_EQ(core.pump.lineLen, c.lineLenAfter) << c.input;
    }
}

TEST_F(Channel, TheReadyFlagIsSetByTheLineEndAndAgainByThePrompt) {
    core.pump.ready = 0;
    feed(core.pump, "ok\r");
    EXPECT_EQ(core.pump.ready, 1);
    core.pump.ready = 0;
    // The line feed after a carriage return neither sets the flag nor completes a second, empty
    // reply, so lastReply is still "ok" at the end.
    feed(core.pump, "\n");
    EXPECT_EQ(core.pump.ready, 0);
    feed(core.pump, ">");
    EXPECT_EQ(core.pump.ready, 1);
    EXPECT_STREQ(core.pump.lastReply.data(), "ok");
}

TEST_F(Channel, ValveRepliesAreLoggedAndHaveNoPromptOrMarkers) {
    openLog();
    core.valve.ready = 0;
    // On the valve channel > and ~ are ordinary text even at the start of a line: both appear in
    // the log, pumpMoving stays 0 and only the carriage return completes the reply.
    feed(core.valve, ">~\r");
    EXPECT_EQ(core.valve.ready, 1);
    EXPECT_EQ(core.motionState.pumpMoving, 0);
    feed(core.valve, "pos 5\r");
    EXPECT_STREQ(core.valve.lastReply.data(), "pos 5");
    EXPECT_EQ(logText(), "VALVE IN:  >~\r\nVALVE IN:  pos 5\r\n");
    EXPECT_TRUE(terminalReplies().empty());
}

TEST_F(Channel, ALongReplyKeepsItsFirst249Characters) {
    std::string input;
    // The repeating alphabet makes a lost or shifted character visible, which a run of one letter
    // would hide.
    for (int i = 0; i < 300; ++i) input.push_back(static_cast<char>('A' + i % 26));
    feed(core.pump, input);
    EXPECT_EQ(core.pump.lineLen, maxLineLen);
    feed(core.pump, "\r");
    const auto replies = terminalReplies();
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0], input.substr(0, 249));
}

TEST_F(Channel, EveryCompletedPumpReplyIsAnnouncedToTheOpenTerminalWindow) {
    // This reply completes before the terminal window exists, so it is queued but not announced:
    // three replies, two messages.
    feed(core.pump, "a\r");
    windowRegistry.terminalWindow = ui::createDialog("CHANNELTEST", ui::nullHandle, recordingProc);
    feed(core.pump, "b\r\n>c\r");
    ui::headless::pumpMessages();
    EXPECT_EQ(userCodes, (std::vector<unsigned>{msg::terminalReplies, msg::terminalReplies}));
    EXPECT_EQ(terminalReplies(), (std::vector<std::string>{"a", "b", "c"}));
}

TEST_F(Channel, NothingIsQueuedForAClosedOrUnknownPort) {
    enqueueLine("VM=100", port::nullHandle);
    // The sum plus 100 is a number that matches neither channel's handle.
    enqueueLine("VM=100", core.pump.handle + core.valve.handle + 100);
    EXPECT_EQ(core.pump.queueHead, 0);
    EXPECT_EQ(core.valve.queueHead, 0);
    enqueueLine("go3", core.valve.handle);
    EXPECT_EQ(core.pump.queueHead, 0);
    EXPECT_EQ(core.valve.queueHead, 1);
}

TEST_F(Channel, PumpLinesGoOutOneAtATimeEachAfterAnAnswer) {
    enqueueLine("VM=100", core.pump.handle);
    enqueueLine("MR=-200", core.pump.handle);
    // Sending clears ready and starts the 3000 ms countdown, so the second call below writes
    // nothing. Only when drainInput has read the echo and the prompt does ready return to 1 and
    // let "MR=-200" out.
    sendNextLine(core.pump);
    EXPECT_EQ(readFar(pumpFar, 30), "VM=100\r");
    EXPECT_EQ(core.pump.ready, 0);
    EXPECT_EQ(core.pump.replyCountdownMs, 3000);
    sendNextLine(core.pump);
    EXPECT_EQ(readFar(pumpFar, 30), "");
    writeFar(pumpFar, "VM=100\r\n>");
    drainInput(core.pump);
    EXPECT_EQ(core.pump.ready, 1);
    sendNextLine(core.pump);
    EXPECT_EQ(readFar(pumpFar, 30), "MR=-200\r");
    EXPECT_EQ(core.pump.queueTail, 2);
}

TEST_F(Channel, OnlyValveLinesBeginningWithCpWaitForAnAnswer) {
    struct Case {
        const char* line;
        // The comparison covers the first two characters and ignores case. "cw12" shares only the
        // first letter, and "c" is too short to match.
        bool waits;
    } const cases[] = {{"go3", false}, {"cw12", false}, {"goA", false}, {"c", false},
                       {"cp", true},   {"CP", true},    {"cP7", true}};
    for (const Case& c : cases) {
        // A waiting line leaves ready at 0 and the countdown running, which would hold back the
        // next case's line.
        core.valve.ready = 1;
        core.valve.replyCountdownMs = 0;
        enqueueLine(c.line, core.valve.handle);
        sendNextLine(core.valve);
        EXPECT_EQ(readFar(valveFar, 20), std::string(c.line) + "\r");
        EXPECT_EQ(core.valve.ready, c.waits ? 0 : 1) << c.line;
        EXPECT_EQ(core.valve.replyCountdownMs, c.waits ? 5000 : 0) << c.line;
    }
}

TEST_F(Channel, AnOverlongLineIsCutTo251Characters) {
    const std::string line(300, 'x');
    // The cut applies to the text alone; the carriage return is still added, so 252 bytes go out
    // and the device sees a complete line.
    enqueueLine(line, core.pump.handle);
    sendNextLine(core.pump);
    EXPECT_EQ(readFar(pumpFar, 30), std::string(251, 'x') + "\r");
}

TEST_F(Channel, ASilentDeviceTimesOutOnceAndALateAnswerDoesNotReportAgain) {
    struct Case {
        SerialChannel* channel;
        const char* line;
        int timeoutMs;
    } const cases[] = {{&core.pump, "MR=100", 3000}, {&core.valve, "cp", 5000}};
    for (const Case& c : cases) {
        // Set for both channels to show the difference: a pump timeout clears the flag, while a
        // valve timeout leaves the pump's state alone.
        core.motionState.pumpMoving = 1;
        enqueueLine(c.line, c.channel->handle);
        sendNextLine(*c.channel);
        int fired = 0;
        int elapsed = 0;
        // Stops one step short: for the pump 59 ticks of 50 ms make 2950, leaving 50. The tick of
        // 55 then overshoots, and the countdown must end at exactly 0 instead of going negative.
        while (elapsed < c.timeoutMs - 50) {
            fired += tickReplyTimeout(*c.channel, 50) ? 1 : 0;
            elapsed += 50;
        }
        EXPECT_EQ(fired, 0);
        EXPECT_EQ(c.channel->ready, 0);
        EXPECT_TRUE(tickReplyTimeout(*c.channel, 55));
        EXPECT_EQ(c.channel->ready, 1);
        EXPECT_EQ(c.channel->replyCountdownMs, 0);
        EXPECT_EQ(core.motionState.pumpMoving, c.channel == &core.pump ? 0 : 1);
        feed(*c.channel, "late\r");
        EXPECT_FALSE(tickReplyTimeout(*c.channel, 50));
        EXPECT_EQ(c.channel->ready, 1);
    }
}

TEST_F(Channel, AnAnswerInTimeLetsTheCountdownEndQuietly) {
    enqueueLine("VM=1", core.pump.handle);
    sendNextLine(core.pump);
    EXPECT_FALSE(tickReplyTimeout(core.pump, 1000));
    feed(core.pump, ">");
    // After 1000 of 3000 ms, 2000 remain, so this tick passes the end. It reports nothing because
    // the prompt has already set ready.
    EXPECT_FALSE(tickReplyTimeout(core.pump, 2500));
    EXPECT_EQ(core.pump.replyCountdownMs, 0);
}

TEST_F(Channel, TheHundredthLineEmptiesTheRingWithAFatalErrorBox) {
    windowRegistry.mainWindow = ui::createDialog("CHANNELTEST", ui::nullHandle, recordingProc);
    core.pump.ready = 0; // the pump does not answer
    // With the tail at 0, 99 lines bring the head to 99. One more would bring it round to the
    // tail, and a full ring would look the same as an empty one.
    for (int i = 1; i <= 99; ++i) enqueueLine("MR=" + std::to_string(i), core.pump.handle);
    EXPECT_TRUE(ui::headless::shownBoxes().empty());
    EXPECT_EQ(core.pump.queueHead, 99);

    enqueueLine("MR=100", core.pump.handle);
    const auto boxes = ui::headless::shownBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "Fatal Communication Error");
    EXPECT_EQ(boxes[0].caption, "");
    EXPECT_EQ(boxes[0].owner, windowRegistry.mainWindow.load());
    EXPECT_EQ(core.pump.queueHead, core.pump.queueTail);

    core.pump.ready = 1;
    // Although ready is 1, nothing goes out: the 99 waiting lines and the hundredth are all gone.
    // The line queued afterwards shows that the ring is usable again.
    sendNextLine(core.pump);
    EXPECT_EQ(readFar(pumpFar, 30), "");
    enqueueLine("S", core.pump.handle);
    sendNextLine(core.pump);
    EXPECT_EQ(readFar(pumpFar, 30), "S\r");
}

TEST_F(Channel, TheFatalErrorBoxOfTheCommunicationThreadIsShownByTheUiThread) {
    core.valve.queueTail = 1; // one more line wraps the ring
    std::atomic<bool> done{false};
    std::thread communication([&] {
        enqueueLine("go1", core.valve.handle);
        done = true;
        ui::wakeWaitingUiThread();
    });
    // Pumping has to come before join, since a UI thread blocked in join could not show the box.
    // The wake call makes pumpUntil look at done again without waiting for another message.
    EXPECT_TRUE(ui::headless::pumpUntil([&] { return done.load(); }, 2000));
    communication.join();
    ASSERT_EQ(ui::headless::shownBoxes().size(), 1u);
    EXPECT_EQ(ui::headless::shownBoxes()[0].text, "Fatal Communication Error");
}

TEST_F(Channel, SentLinesAreLoggedWhileTheLogIsOpenAlsoFromTheCommunicationThread) {
    enqueueLine("VM=100", core.pump.handle);
    sendNextLine(core.pump); // log closed: not logged
    openLog();
    // The prompt answers "VM=100"; without it ready would stay 0 and "MR=5" would not be sent.
    feed(core.pump, ">");
    enqueueLine("MR=5", core.pump.handle);
    enqueueLine("go3", core.valve.handle);
    std::atomic<bool> done{false};
    std::thread communication([&] {
        sendNextLine(core.pump);
        sendNextLine(core.valve);
        done = true;
        ui::wakeWaitingUiThread();
    });
    EXPECT_TRUE(ui::headless::pumpUntil([&] { return done.load(); }, 2000));
    communication.join();
    // The logged text includes the carriage return that was sent, and the log adds its own line
    // end, hence \r\r\n.
    EXPECT_EQ(logText(), "PUMP OUT:  MR=5\r\r\nVALVE OUT: go3\r\r\n");
}

} // namespace
