// Devices that fall silent or answer late, against the whole program: each
// time-out is reported once, with the right text, after the reply time-out,
// and the program goes on with the next line.
#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/core.h"
#include "support/e2e_program.h"

namespace {

using namespace e2e;
using std::chrono::milliseconds;
using SteadyClock = std::chrono::steady_clock;

class DeviceTimeouts : public ProgramFixture {
  protected:
    static long long msSince(sim::SimClock::time_point at) {
        return std::chrono::duration_cast<milliseconds>(SteadyClock::now() - at).count();
    }
    static bool startsWith(const std::string& text, std::string_view prefix) {
        return text.compare(0, prefix.size(), prefix) == 0;
    }
};

TEST_F(DeviceTimeouts, SilentPumpDuringAFixedMoveAndSilentValveAfterACpLine) {
    startProgram();
    const ui::Handle test = windowRegistry.testWindow.load();
    ASSERT_NE(test, ui::nullHandle);
    ioLog();
    controller.setSilent(true);
    actuator.setSilent(true);
    controller.clearRecord();
    actuator.clearRecord();

    click(test, testFixedVolumeEnable);
    click(test, testDispenseButton);
    EXPECT_EQ(core.motionState.pumpMoving.load(), 1);
    // No Part sends "cp"; it is the one valve line that waits for an answer.
    enqueueLine("cp", core.valve.handle.load());
    ASSERT_TRUE(waitForTexts(controller, 1, 2000));
    ASSERT_TRUE(waitForTexts(actuator, 1, 2000));
    const auto pumpSentAt = textAt(controller, 0);
    const auto valveSentAt = textAt(actuator, 0);

    // The velocity line waits for its answer; the move line behind it waits too.
    EXPECT_EQ(takeErrorReport(4500), errorMessages[2]);
    EXPECT_GE(msSince(pumpSentAt), 2950);
    EXPECT_LE(msSince(pumpSentAt), 3600);
    EXPECT_EQ(core.motionState.pumpMoving.load(), 0);
    EXPECT_TRUE(waitFor([] { return core.lampState.load() == static_cast<int>(LampState::Ready); }, 500));
    // The time-out emptied the pump's ring: the move line never goes out.
    const std::vector<std::string> pumpLines = texts(controller.receivedLines());
    ASSERT_EQ(pumpLines.size(), 1u);
    EXPECT_TRUE(startsWith(pumpLines[0], "VM=")) << pumpLines[0];

    EXPECT_EQ(takeErrorReport(2500), errorMessages[3]);
    EXPECT_GE(msSince(valveSentAt), 4950);
    EXPECT_LE(msSince(valveSentAt), 5600);
    EXPECT_TRUE(running());

    // Each device reported once; with both answering again the same press works.
    serveFor(200);
    EXPECT_FALSE(errorShown());
    controller.setSilent(false);
    actuator.setSilent(false);
    click(test, testDispenseButton);
    enqueueLine("cp", core.valve.handle.load());
    ASSERT_TRUE(waitForTexts(controller, 3, 2000));
    const std::vector<std::string> after = texts(controller.receivedLines());
    EXPECT_EQ(after[1], pumpLines[0]);
    EXPECT_TRUE(startsWith(after[2], "MR=")) << after[2];
    EXPECT_TRUE(waitFor([this] { return ioLog().find("VALVE IN:  pos 1\r\n") != std::string::npos; }, 2000));
    EXPECT_EQ(texts(actuator.receivedLines()), (std::vector<std::string>{"cp", "cp"}));
    serveFor(300);
    EXPECT_FALSE(errorShown());
}

TEST_F(DeviceTimeouts, AnswerJustInsideTheTimeoutIsAcceptedAndOneAfterItIsReportedOnce) {
    startProgram();
    controller.clearRecord();

    // 2.9 s: accepted, no report.
    controller.setReplyDelayMs(2900);
    typeLine("VM=1000");
    ASSERT_TRUE(waitForTexts(controller, 1, 2000));
    const auto firstSentAt = textAt(controller, 0);
    ASSERT_TRUE(waitFor([this] { return terminalShows("VM=1000\r\n"); }, 3500));
    EXPECT_GE(msSince(firstSentAt), 2850);
    serveFor(400);
    EXPECT_FALSE(errorShown());
    EXPECT_EQ(core.pump.ready.load(), 1);

    // 3.5 s: reported at 3 s; the late answer sets ready and is no second report.
    controller.setReplyDelayMs(3500);
    typeLine("VM=2000");
    ASSERT_TRUE(waitForTexts(controller, 2, 2000));
    const auto secondSentAt = textAt(controller, 1);
    EXPECT_EQ(takeErrorReport(4500), errorMessages[2]);
    EXPECT_LE(msSince(secondSentAt), 3450) << "reported only after the late answer";
    ASSERT_TRUE(waitFor([this] { return terminalShows("VM=2000\r\n"); }, 1500));
    EXPECT_EQ(core.pump.ready.load(), 1);
    serveFor(400);
    EXPECT_FALSE(errorShown());

    // The next line goes out at once and is answered.
    controller.setReplyDelayMs(0);
    typeLine("VM=3000");
    EXPECT_TRUE(waitFor([this] { return terminalShows("VM=3000\r\n"); }, 1000));
    EXPECT_EQ(texts(controller.receivedLines()), (std::vector<std::string>{"VM=1000", "VM=2000", "VM=3000"}));
    EXPECT_FALSE(errorShown());
}

TEST_F(DeviceTimeouts, SilentPumpDuringTheInitialisationEndsItAndALaterOneSucceeds) {
    startProgram();
    controller.clearRecord();
    command(msg::cmdInitialisePump);
    ASSERT_TRUE(isOpen(windowRegistry.initWindow));
    // Lines 1 to 5 are answered, line 6 is not.
    ASSERT_TRUE(waitForTexts(controller, 5, 5000));
    controller.setSilent(true);

    EXPECT_EQ(takeErrorReport(6000), errorMessages[2]);
    EXPECT_EQ(core.initRunning.load(), 0);
    EXPECT_FALSE(isOpen(windowRegistry.initWindow));
    serveFor(300);
    std::vector<std::string> firstSix;
    for (int i = 0; i < 6; ++i) firstSix.emplace_back(initProgram[static_cast<std::size_t>(i)].data());
    EXPECT_EQ(texts(controller.receivedLines()), firstSix);
    EXPECT_FALSE(controller.programRunning());

    controller.setSilent(false);
    controller.clearRecord();
    ASSERT_TRUE(initialisePump());
    // Left in program entry, the controller is brought out of it first: the
    // program is stored whole and runs.
    EXPECT_EQ(texts(controller.receivedLines()).size(), 20u);
    EXPECT_TRUE(controller.programRunning());
    std::vector<std::string> stored;
    for (int line = 4; line < 17; ++line) stored.emplace_back(initProgram[static_cast<std::size_t>(line)].data());
    EXPECT_EQ(controller.storedProgram(), stored);
    EXPECT_FALSE(errorShown());
    EXPECT_TRUE(running());
}

TEST_F(DeviceTimeouts, SilentPumpDuringAMethodIsReportedAndTheMethodGoesOn) {
    startProgram();
    ASSERT_TRUE(initialisePump());
    ASSERT_TRUE(controller.programRunning());
    const ui::Handle method = runWithRepeat("Dispense|5|600|0|false\r\n"
                                            "Multi Valve|3|CW|1|false\r\n"
                                            "Aspirate|5|600|0|false\r\n"
                                            "Multi Valve|1|CW|1|false\r\n");
    ASSERT_NE(method, ui::nullHandle);

    // Silent while row 1's wait runs: row 2's first line is never answered.
    ASSERT_TRUE(waitForTexts(actuator, 1, 3000));
    controller.setSilent(true);
    EXPECT_EQ(takeErrorReport(6000), errorMessages[2]);
    EXPECT_EQ(core.motionState.pumpMoving.load(), 0);
    controller.setSilent(false);

    // The method went on to row 3 and then into its next repetition.
    ASSERT_TRUE(waitForTexts(actuator, 3, 4000));
    ASSERT_TRUE(waitForTexts(controller, 5, 4000));
    click(method, methodctl::reset);
    EXPECT_TRUE(waitFor([this] { return texts(controller.receivedLines()).back() == "SL=0"; }, 1000));
    EXPECT_EQ(currentMethodMode(), MethodMode::Idle);

    const std::vector<std::string> valveLines = texts(actuator.receivedLines());
    for (std::size_t i = 0; i < valveLines.size(); ++i)
        EXPECT_EQ(valveLines[i], i % 2 == 0 ? "cw3" : "cw1") << i;
    // Row 0's move, row 2's velocity line (its move dropped with the ring), then
    // row 0 again in full; Reset's stop line last.
    const std::vector<std::string> pumpLines = texts(controller.receivedLines());
    ASSERT_GE(pumpLines.size(), 5u);
    EXPECT_TRUE(startsWith(pumpLines[0], "VM=")) << pumpLines[0];
    EXPECT_TRUE(startsWith(pumpLines[1], "MR=")) << pumpLines[1];
    EXPECT_TRUE(startsWith(pumpLines[2], "VM=")) << pumpLines[2];
    EXPECT_EQ(pumpLines[3], pumpLines[0]);
    EXPECT_EQ(pumpLines[4], pumpLines[1]);
    EXPECT_EQ(pumpLines.back(), "SL=0");
    EXPECT_FALSE(errorShown()) << "one report for one silence";
    EXPECT_TRUE(running());
}

// The row after the silent one moves the pump too: its lines are queued in the
// pass in which the time-out fires, and the report must not take them away.
TEST_F(DeviceTimeouts, SilentPumpDuringAMethodRowThenAPumpRowGoesOut) {
    startProgram();
    ASSERT_TRUE(initialisePump());
    const ui::Handle method = openMethod("Dispense|5|600|0|false\r\n"
                                         "Aspirate|5|600|0|false\r\n");
    ASSERT_NE(method, ui::nullHandle);
    serveFor(300);
    controller.clearRecord();
    controller.setSilent(true);
    click(method, methodctl::run);
    // Once the line is on record its answer has been dropped.
    ASSERT_TRUE(waitForTexts(controller, 1, 2000));
    controller.setSilent(false);

    EXPECT_EQ(takeErrorReport(4500), errorMessages[2]);
    ASSERT_TRUE(waitForTexts(controller, 3, 2000));
    EXPECT_TRUE(waitFor([] { return core.currentStep.load() == 1 && core.motionState.pumpMoving.load() == 0; }, 3000))
        << "row 1 runs to its end";
    const std::vector<std::string> pumpLines = texts(controller.receivedLines());
    ASSERT_EQ(pumpLines.size(), 3u);
    EXPECT_TRUE(startsWith(pumpLines[0], "VM=")) << pumpLines[0];
    EXPECT_EQ(pumpLines[1], pumpLines[0]);
    EXPECT_TRUE(startsWith(pumpLines[2], "MR=-")) << pumpLines[2];
    EXPECT_FALSE(errorShown());
    EXPECT_TRUE(running());
}

} // namespace
