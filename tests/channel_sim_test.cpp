/*
 * Runs both channels against simulated devices, from queued line to parsed answer, over real port
 * calls. The fixture starts each device, links it into a ports directory and opens it by index;
 * the tests then drive everything by calling pass or passUntil, which drain input and send at most
 * one line per channel. Only these calls move data on the program's side, so a test can look at
 * the state between two passes. Timing on the device side is real, which is why most checks wait
 * for a condition with a limit.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "core/core.h"
#include "core/motion_state.h"
#include "platform/port/port.h"
#include "serial/channel.h"
#include "serial/port_access.h"
#include "sim/pump_controller.h"
#include "sim/valve_actuator.h"
#include "support/channel_reset.h"
#include "support/pty_ports.h"

namespace {

using namespace std::chrono_literals;

// The lines are sent in this order, one per answer. The two PR lines make the running program
// print | and ~, the markers from which the channel derives pumpMoving.
const std::vector<std::string> initLines = {
    "EM=0", "MS=256", "PG 1",  "LB SU",      "VA MM", "MM=2",  "LB LL",
    "BR LL,MV=MM",    "MM=MV", "BR IM,MM=1", "PR \"|\"", "BR LL", "LB IM",
    "PR \"~\"",       "BR LL", "E",          "PG",    "EX 1",  "S",
};


// The channels on the real port code, opened through ports/COM49 and COM50
// links to the simulated devices; `pass` stands in for one pass of the cycle.
class ChannelOnSimulator : public ::testing::Test {
  protected:
    // The links must exist before openPort looks for them. Port indices count from 0, so index 48
    // opens COM49 and index 49 opens COM50.
    void SetUp() override {
        for (SerialChannel* c : {&core.pump, &core.valve}) resetChannel(*c);
        resetTerminalRing();
        core.motionState.pumpMoving = 0;
        controller.setSpeed(20);
        ASSERT_TRUE(controller.start());
        ASSERT_TRUE(actuator.start());
        ASSERT_TRUE(controller.linkAt(dir.entryPath(49).string()));
        ASSERT_TRUE(actuator.linkAt(dir.entryPath(50).string()));
        core.pump.portIndex = 48;
        core.pump.handle = openPort(48, deviceBaudIndex);
        core.valve.portIndex = 49;
        core.valve.handle = openPort(49, deviceBaudIndex);
        ASSERT_NE(core.pump.handle, port::nullHandle);
        ASSERT_NE(core.valve.handle, port::nullHandle);
    }
    void TearDown() override {
        for (SerialChannel* c : {&core.pump, &core.valve}) {
            closePort(c->handle);
            resetChannel(*c);
        }
    }
    // Draining comes before sending, so an answer that has already arrived releases the next line
    // in the same pass.
    static void pass() {
        drainInput(core.pump);
        sendNextLine(core.pump);
        drainInput(core.valve);
        sendNextLine(core.valve);
    }
    // Makes at least one pass before it asks done, even if the condition already holds. A
    // condition that is never true turns the call into a way to keep draining for the whole limit.
    template <class Done>
    static bool passUntil(Done done, std::chrono::milliseconds limit = 2000ms) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < end) {
            pass();
            if (done()) return true;
            std::this_thread::sleep_for(2ms);
        }
        return false;
    }
    static std::vector<std::string> texts(const std::vector<sim::ReceivedLine>& lines) {
        std::vector<std::string> out;
        for (const auto& l : lines) out.push_back(l.text);
        return out;
    }
    static std::vector<std::string> terminalReplies() {
        std::vector<std::string> replies;
        std::array<char, slotSize> reply{};
        while (takeTerminalReply(reply)) replies.emplace_back(reply.data());
        return replies;
    }

    // Members are destroyed in reverse order, so the devices go before the directory that holds
    // their links.
    pty_test::PortsDirectory dir;
    sim::PumpController controller;
    sim::ValveActuator actuator;
};

TEST_F(ChannelOnSimulator, OnePumpLinePerCallAndTheNextOnlyAfterTheAnswer) {
    enqueueLine("VM=100", core.pump.handle);
    enqueueLine("PR VM", core.pump.handle);
    sendNextLine(core.pump);
    // No input is drained between the two calls, so ready is still 0 and the second must send
    // nothing, however fast the device answers. The 30 ms below give a wrongly sent line time to
    // show up.
    sendNextLine(core.pump);
    ASSERT_TRUE(controller.waitForLines(1, 500));
    std::this_thread::sleep_for(30ms);
    EXPECT_EQ(controller.receivedBytes(), "VM=100\r");
    ASSERT_TRUE(passUntil([] { return core.pump.queueTail == 2 && core.pump.ready == 1; }));
    EXPECT_EQ(controller.receivedBytes(), "VM=100\rPR VM\r");
    EXPECT_EQ(terminalReplies(), (std::vector<std::string>{"VM=100", "PR VM", "100"}));
}

TEST_F(ChannelOnSimulator, TheUploadedProgramReportsStartAndStopOfAMove) {
    for (const std::string& line : initLines) {
        enqueueLine(line, core.pump.handle);
        // An empty queue alone is not enough: the last line has left the ring but may still be
        // unanswered, so ready is checked too.
        ASSERT_TRUE(passUntil([] { return core.pump.queueHead == core.pump.queueTail && core.pump.ready == 1; })) << line;
    }
    EXPECT_EQ(texts(controller.receivedLines()), initLines);
    ASSERT_TRUE(passUntil([] { return core.motionState.pumpMoving == 0; }));
    EXPECT_TRUE(controller.programRunning());
    // MS=256 in the upload sets this: 256 * 200 = 51200.
    EXPECT_EQ(controller.microstepsPerRevolution(), 51200);
    // Called only to empty the ring, so that the comparison below sees just the replies to the
    // move.
    terminalReplies();

    // Half a revolution at one revolution a second, sped up 20 times: 25 ms.
    enqueueLine("VM=51200", core.pump.handle);
    enqueueLine("MR=-25600", core.pump.handle);
    // The start is awaited first: pumpMoving is 0 before the move as well, so waiting only for 0
    // would succeed at once.
    ASSERT_TRUE(passUntil([] { return core.motionState.pumpMoving == 1; }));
    ASSERT_TRUE(passUntil([] { return core.motionState.pumpMoving == 0; }));
    EXPECT_EQ(controller.position(), -25600);
    const auto replies = terminalReplies();
    const std::vector<std::string> expected = {"VM=51200", "MR=-25600", "~", "|"};
    EXPECT_EQ(replies, expected);
}

TEST_F(ChannelOnSimulator, ValveLinesGoOutOnePerPassWithoutWaiting) {
    actuator.setMsPerPosition(5);
    enqueueLine("go5", core.valve.handle);
    enqueueLine("cc3", core.valve.handle);
    enqueueLine("cp", core.valve.handle);
    // The pacing is the pass's: each takes exactly one line from the ring,
    // without waiting for an answer to the one before.
    for (int i = 0; i < 3; ++i) {
        const int tailBefore = core.valve.queueTail.load();
        pass();
        // The tail wraps to 0 after the last slot; adding the ring size before the modulo keeps
        // that step at 1 instead of a negative number.
        EXPECT_EQ((core.valve.queueTail.load() - tailBefore + sendQueueSlots) % sendQueueSlots, 1) << "pass " << i;
        ASSERT_TRUE(actuator.waitForLines(static_cast<std::size_t>(i) + 1, 500)) << "pass " << i;
        EXPECT_EQ(actuator.receivedLines().size(), static_cast<std::size_t>(i) + 1) << "pass " << i;
    }
    EXPECT_EQ(texts(actuator.receivedLines()), (std::vector<std::string>{"go5", "cc3", "cp"}));
    // The pass ends with the send, so the answer cannot have been read yet, and ready is 0
    // whatever the device's speed.
    EXPECT_EQ(core.valve.ready, 0); // "cp" waits for its answer
    ASSERT_TRUE(passUntil([] { return core.valve.ready == 1; }));
    ASSERT_TRUE(passUntil([&] { return !actuator.turning() && std::string(core.valve.lastReply.data()) == "pos 3"; }));
    EXPECT_EQ(actuator.position(), 3);
}

TEST_F(ChannelOnSimulator, ALateOrSilentPumpLeavesTheHandshakeWaiting) {
    controller.setReplyDelayMs(150);
    enqueueLine("VM=1", core.pump.handle);
    pass();
    const auto sent = std::chrono::steady_clock::now();
    EXPECT_FALSE(passUntil([] { return core.pump.ready == 1; }, 100ms));
    EXPECT_TRUE(passUntil([] { return core.pump.ready == 1; }));
    // The clock starts only after the pass that sent the line, so slightly less than the full 150
    // ms may be measured; 140 allows for that.
    EXPECT_GE(std::chrono::steady_clock::now() - sent, 140ms);
    // The prompt after the echo may still be on its way; it must not pass
    // for an answer to the next line.
    passUntil([] { return false; }, 100ms);

    controller.setReplyDelayMs(0);
    controller.setSilent(true);
    enqueueLine("VM=2", core.pump.handle);
    pass();
    // A pass never calls tickReplyTimeout, so no timeout can set ready here; only an answer could.
    EXPECT_FALSE(passUntil([] { return core.pump.ready == 1; }, 150ms));
    EXPECT_EQ(texts(controller.receivedLines()), (std::vector<std::string>{"VM=1", "VM=2"}));
}

TEST_F(ChannelOnSimulator, GarbageNulsAndOverlongLinesAreSurvived) {
    // Every byte value but the line ends and NUL, none of them a prompt at the start.
    std::string garbage;
    // Since 37 is odd, each i gives a different non-zero byte, starting with 37, the percent sign.
    // Only i = 194 is dropped, being the line feed (7178 % 256 = 10). That leaves 198 characters,
    // 200 with "ok", which is below the 249 a reply keeps.
    for (int i = 1; i < 200; ++i) {
        const char c = static_cast<char>(i * 37 % 256);
        if (c != '\0' && c != '\r' && c != '\n') garbage.push_back(c);
    }
    // The explicit length 6 is needed because a string built from the bare literal would end at
    // its first NUL. The channel drops the NULs, leaving "ok".
    controller.inject(garbage + std::string("\0o\0k\0\r", 6));
    // These have no line end, so they fill the buffer up to maxLineLen and never become a reply.
    controller.inject(std::string(400, 'x'));
    ASSERT_TRUE(passUntil([] { return core.pump.lineLen == maxLineLen; }));
    EXPECT_EQ(terminalReplies(), (std::vector<std::string>{garbage + "ok"}));
}

TEST_F(ChannelOnSimulator, ADroppedDeviceComesBackOnItsLink) {
    const std::string before = controller.slavePath();
    controller.dropConnection();
    enqueueLine("VM=3", core.pump.handle);
    pass();
    EXPECT_FALSE(passUntil([] { return core.pump.ready == 1; }, 50ms));

    ASSERT_TRUE(controller.restoreConnection());
    EXPECT_NE(controller.slavePath(), before);
    // The new port is opened before the old one is closed, and swapHandle hands back the old
    // handle for closing. Later lines must be queued with the new handle, since enqueueLine picks
    // the channel by it.
    closePort(swapHandle(core.pump, openPort(48, deviceBaudIndex)));
    ASSERT_NE(core.pump.handle, port::nullHandle);
    // The answer to "VM=3" will never come, so the handshake is released by hand; otherwise "VM=4"
    // would stay in the queue.
    core.pump.ready = 1;
    enqueueLine("VM=4", core.pump.handle);
    EXPECT_TRUE(passUntil([] { return core.pump.queueHead == core.pump.queueTail && core.pump.ready == 1; }));
    EXPECT_EQ(controller.receivedBytes(), "VM=4\r");
}

} // namespace
