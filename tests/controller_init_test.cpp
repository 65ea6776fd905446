// Loading the resident program: starting, the line-by-line pacing against a
// controller on a pseudo-terminal, the end of the sequence, a silent
// controller, Escape, and the first-close rule that opens the Test window.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/calibration.h"
#include "core/core.h"
#include "core/motion.h"
#include "platform/ui/headless.h"
#include "platform/ui/operator_input.h"
#include "pump/pump_settings.h"
#include "serial/port_access.h"
#include "sim/pump_controller.h"
#include "support/communication_cycle_fixture.h"
#include "support/pty_ports.h"
#include "windows/screen_state.h"

namespace {

using namespace cycle_test;

// The lines the controller should receive, in table order. The loop stops one short of
// initProgramEntries, so the table's last entry is left out; the tests expect 20 lines from a full
// run.
std::vector<std::string> residentProgram() {
    std::vector<std::string> lines;
    for (int i = 0; i < initProgramEntries - 1; ++i)
        lines.emplace_back(initProgram[i].data());
    return lines;
}

// Plays the communication passes by hand on a fake clock, so timing can be checked to the pass.
// The counters in the fields carry over from one runPasses call to the next, and a test can stop
// midway, check the state and go on.
class ControllerInit : public CycleFixture {
  protected:
    void SetUp() override {
        CycleFixture::SetUp();
        pumpDevice.attach(core.pump);
    }

    // Runs passes 50 ms apart. The controller answers each line one pass after
    // it arrived, for the first `answered` lines only. Records what went out,
    // the pass it went out in and where the bar stood.
    void runPasses(int passes, int answered) {
        // Each round runs one pass, then window messages, then the answer to the line of the round
        // before, then the pick-up of a new line. An answer written here is therefore read by the
        // next pass at the earliest.
        for (int n = 0; n < passes; ++n) {
            fakeNow += 50;
            // The queue's tail moves when the pass takes a line off it, which tells the pick-up
            // below whether a line went out.
            const int tailBefore = core.pump.queueTail.load();
            communicationPass(fakeTick);
            const bool lineWentOut = core.pump.queueTail.load() != tailBefore;
            // Read before the messages are pumped, because pumping can destroy the window and its
            // bar. barPosition then keeps the last value seen.
            if (screen.initProgressBar != ui::nullHandle)
                barPosition = ui::progressPosition(screen.initProgressBar);
            ui::headless::pumpMessages();
            // Only the first pass that finds the window gone is recorded; later ones leave
            // closedAt alone.
            if (closedAt == 0 && windowRegistry.initWindow.load() == ui::nullHandle)
                closedAt = fakeNow;
            if (awaitingAnswer) {
                // The answer is the line's echo, a line end and the prompt.
                pumpDevice.answer(sent.back() + "\r\n>");
                awaitingAnswer = false;
            }
            const std::vector<std::string> lines = pumpDevice.takeLines(lineWentOut);
            // One line at a time, never before the previous one was answered.
            ASSERT_LE(lines.size(), 1u);
            if (lines.empty()) continue;
            ASSERT_FALSE(awaitingAnswer);
            sent.push_back(lines.front());
            sentAt.push_back(fakeNow);
            // Counts all lines in sent, not those of this call. With answered = 5 the fifth line
            // gives 5 <= 5 and is answered, the sixth gives 6 <= 5 and is left in silence.
            awaitingAnswer = static_cast<int>(sent.size()) <= answered;
        }
    }

    std::vector<std::string> sent;
    // Runs parallel to sent: sentAt[i] is the fake tick of the pass that sent line i.
    std::vector<std::uint32_t> sentAt;
    bool awaitingAnswer = false;
    // Stays -1 until a pass has seen the bar.
    int barPosition = -1;
    std::uint32_t closedAt = 0; // tick of the pass after which the Init window was gone
};

TEST_F(ControllerInit, StartIsRefusedWithoutPumpPortAndWhileRunning) {
    pumpDevice.detach();
    startInitialisation();
    ASSERT_EQ(ui::headless::shownBoxes().size(), 1u);
    EXPECT_EQ(ui::headless::shownBoxes()[0].text, "Please select a serial port first");
    EXPECT_EQ(ui::headless::shownBoxes()[0].caption, "fyi");
    EXPECT_EQ(windowRegistry.initWindow.load(), ui::nullHandle);
    EXPECT_EQ(core.initRunning.load(), 0);

    pumpDevice.attach(core.pump);
    startInitialisation();
    const ui::Handle window = windowRegistry.initWindow.load();
    ASSERT_NE(window, ui::nullHandle);
    runPasses(4, 20);
    const int index = core.initIndex.load();
    // A second start in mid-sequence must change nothing: the same window stays open and the index
    // is not set back.
    startInitialisation();
    EXPECT_EQ(windowRegistry.initWindow.load(), window);
    EXPECT_EQ(core.initIndex.load(), index);
}

TEST_F(ControllerInit, InitWindowOpensWithItsEmptyBar) {
    startInitialisation();
    const ui::Handle window = windowRegistry.initWindow.load();
    ASSERT_NE(window, ui::nullHandle);
    EXPECT_EQ(ui::windowText(window), "Init");
    EXPECT_EQ(core.initRunning.load(), 1);
    EXPECT_EQ(core.initIndex.load(), 0);
    ASSERT_NE(screen.initProgressBar, ui::nullHandle);
    EXPECT_EQ(ui::parentOf(screen.initProgressBar), window);
    EXPECT_EQ(ui::progressPosition(screen.initProgressBar), 0);
    EXPECT_EQ(ui::progressHigh(screen.initProgressBar), initProgressRange);
    const ui::DialogTemplate* t = ui::findDialogTemplate("DIALOGINIT");
    ASSERT_NE(t, nullptr);
    // Without a system menu the window offers no close box.
    EXPECT_EQ(t->styles & ui::style::systemMenu, 0u);
}

TEST_F(ControllerInit, AnsweringControllerGetsTheProgramLineByLine) {
    // Settings changed while the lines go out reach the calibration at the end.
    recalibrate(0);
    const double before = calibration().stepsPerUl;
    // Changed without a recalibration, so stepsPerUl keeps its old value until the sequence ends
    // and recalculates it.
    core.pumpSettings.gearbox.store(1);

    startInitialisation();
    runPasses(30, 20);
    EXPECT_EQ(core.initRunning.load(), 1);
    // 30 passes are 1.5 s of fake time, still inside the sequence, so the new gearbox must not
    // show yet.
    EXPECT_EQ(calibration().stepsPerUl, before);
    runPasses(40, 20);

    EXPECT_EQ(sent, residentProgram());
    EXPECT_EQ(std::string(initProgram[0].data()), "PG") << "a program entry left open is closed first";
    EXPECT_EQ(std::string(initProgram[11].data()), "PR \"|\"");
    EXPECT_EQ(std::string(initProgram[14].data()), "PR \"~\"");
    EXPECT_EQ(core.initRunning.load(), 0);
    EXPECT_EQ(core.initIndex.load(), 0);
    EXPECT_EQ(windowRegistry.initWindow.load(), ui::nullHandle);
    // The last position seen before the window went, one above the 20 lines sent.
    EXPECT_EQ(barPosition, 21);
    EXPECT_NE(calibration().stepsPerUl, before);
    EXPECT_EQ(countReceived(mainWindow, ui::WM_COMMAND, msg::cmdTest), 1);
    // Puts the shared settings and the calibration derived from them back to gearbox 0.
    core.pumpSettings.gearbox.store(0);
    recalibrate(0);
}

TEST_F(ControllerInit, SilentControllerEndsTheSequenceOnTheTimeOut) {
    startInitialisation();
    runPasses(200, 5);

    const std::vector<std::string> program = residentProgram();
    // Five answered lines and the sixth that got no answer; nothing follows it.
    ASSERT_EQ(sent.size(), 6u);
    EXPECT_EQ(sent, std::vector<std::string>(program.begin(), program.begin() + 6));
    // The time-out counts from the unanswered line, sentAt[5]. The window must go at 3000 ms or
    // less than one cycle sleep later.
    EXPECT_GE(closedAt - sentAt[5], 3000u);
    EXPECT_LT(closedAt - sentAt[5], 3000u + cycleSleepMs);
    ASSERT_EQ(countReceived(mainWindow, ui::WM_USER, msg::deviceTimeout), 1);
    EXPECT_EQ(core.initRunning.load(), 0);
    EXPECT_EQ(windowRegistry.initWindow.load(), ui::nullHandle);
    // Head equal to tail means the queue is empty, so no line is left to go out after the
    // time-out.
    EXPECT_EQ(core.pump.queueHead.load(), core.pump.queueTail.load());
    EXPECT_EQ(countReceived(mainWindow, ui::WM_COMMAND, msg::cmdTest), 1);
}

TEST_F(ControllerInit, EscapeClosesOnlyTheWindow) {
    startInitialisation();
    runPasses(10, 20);
    const ui::Handle window = windowRegistry.initWindow.load();
    // The key goes to the window with the focus, so the Init window needs it first.
    ui::setFocus(window);
    ui::input::keyDown(ui::VK_ESCAPE);
    ui::headless::pumpMessages();
    EXPECT_FALSE(ui::isWindow(window));
    EXPECT_EQ(windowRegistry.initWindow.load(), ui::nullHandle);
    // The upload does not depend on its window: the passes below send the remaining lines, and the
    // end of the sequence posts no second Test command.
    EXPECT_EQ(core.initRunning.load(), 1);
    EXPECT_EQ(countReceived(mainWindow, ui::WM_COMMAND, msg::cmdTest), 1);

    runPasses(70, 20);
    EXPECT_EQ(sent, residentProgram());
    EXPECT_EQ(core.initRunning.load(), 0);
    EXPECT_EQ(countReceived(mainWindow, ui::WM_COMMAND, msg::cmdTest), 1);
}

TEST_F(ControllerInit, OnlyTheFirstCloseOfTheRunOpensTheTestWindow) {
    for (int run = 0; run < 2; ++run) {
        startInitialisation();
        ASSERT_NE(windowRegistry.initWindow.load(), ui::nullHandle);
        // Needed for the second run: with 20 old lines kept, its first line would count as the
        // 21st, 21 <= 20 fails, and it would never be answered.
        sent.clear();
        runPasses(70, 20);
        EXPECT_EQ(sent.size(), 20u);
        EXPECT_EQ(windowRegistry.initWindow.load(), ui::nullHandle);
    }
    EXPECT_EQ(countReceived(mainWindow, ui::WM_COMMAND, msg::cmdTest), 1);
    EXPECT_EQ(core.firstInitPending.load(), 0);
}

// The real thread against the simulated controller, through the real port code.
class ControllerInitOnSimulator : public CycleFixture {
  protected:
    // The simulator must be running and linked before the port is opened. Port index 48 opens the
    // entry numbered 49, as indexes count from zero.
    void SetUp() override {
        CycleFixture::SetUp();
        controller.setSpeed(4);
        ASSERT_TRUE(controller.start());
        ASSERT_TRUE(controller.linkAt(dir.entryPath(49).string()));
        core.pump.handle.store(openPort(48, deviceBaudIndex));
        ASSERT_NE(core.pump.handle.load(), port::nullHandle);
    }
    void TearDown() override {
        // The thread uses the port handle, so it stops before the port closes. The exchange clears
        // the shared handle before closePort gets the old one.
        stopCommunicationThread();
        closePort(core.pump.handle.exchange(port::nullHandle));
        controller.stop();
        CycleFixture::TearDown();
    }

    pty_test::PortsDirectory dir;
    sim::PumpController controller;
};

TEST_F(ControllerInitOnSimulator, UploadedProgramReportsTheMotionOfAMove) {
    startInitialisation();
    startCommunicationThread();
    ASSERT_TRUE(ui::headless::pumpUntil(
        [] {
            // Both are awaited because the window closes through the messages that pumpUntil
            // handles, not necessarily at the moment the sequence ends.
            return core.initRunning.load() == 0 && windowRegistry.initWindow.load() == ui::nullHandle;
        },
        10000));
    std::vector<std::string> lines;
    for (const sim::ReceivedLine& line : controller.receivedLines())
        lines.push_back(line.text);
    EXPECT_EQ(lines, residentProgram());
    EXPECT_TRUE(controller.programRunning());
    EXPECT_EQ(countReceived(mainWindow, ui::WM_USER, msg::deviceTimeout), 0);

    // 10 uL at 10 uL/s: a second of controller time, a quarter of one here.
    moveVolume(10.0, 10.0, PumpDirection::Dispense);
    // The start must be seen before the end is awaited: pumpMoving is also 0 before the move, so
    // waiting for 0 alone could succeed too early.
    ASSERT_TRUE(ui::headless::pumpUntil([] { return core.motionState.pumpMoving.load() == 1; }, 3000));
    EXPECT_TRUE(ui::headless::pumpUntil(
        [] { return core.lampState.load() == static_cast<int>(LampState::Dispensing); }, 1000));
    ASSERT_TRUE(ui::headless::pumpUntil([] { return core.motionState.pumpMoving.load() == 0; }, 3000));
    EXPECT_TRUE(ui::headless::pumpUntil(
        [] { return core.lampState.load() == static_cast<int>(LampState::Ready); }, 1000));
    // 10 uL at 2432 steps per uL; dispensing counts upwards.
    EXPECT_EQ(controller.position(), 24320);
}

} // namespace
