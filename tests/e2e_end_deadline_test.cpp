// A controller that stops talking mid-move: every fixed move has an end
// deadline from its prediction (a tenth more and 2 s). Past it the operator
// is told, the controller is sent its stop line, and a method waits at its
// row: nothing is chained onto a move whose end nobody saw.
#include "core/core.h"
#include "core/unreported_move.h"
#include "record/run_recorder.h"
#include "support/e2e_program.h"
#include "support/recorded_events.h"

namespace {

class EndDeadline : public e2e::ProgramFixture {
  protected:
    void SetUp() override {
        e2e::ProgramFixture::SetUp();
        startProgram();
        ASSERT_TRUE(initialisePump());
        // 10 uL at 600 uL/min: a second in real time, so the hold comes mid-move.
        controller.setSpeed(1.0);
        ui::headless::clearShownBoxes();
    }
    void TearDown() override {
        controller.holdOutput(false);
        e2e::ProgramFixture::TearDown();
    }
    // Holds everything the controller says once it moves and the move line's answer has left it.
    void holdOnceMoving() {
        ASSERT_TRUE(waitFor([this] {
            const std::vector<std::string> lines = e2e::texts(controller.receivedLines());
            return !lines.empty() && lines.back() == "MR=24320" && controller.moving() && !controller.outputWaiting();
        }, 10000));
        controller.holdOutput(true);
    }
    // The box of the passed deadline, within the deadline (1 s, a tenth more and 2 s) and a margin.
    std::string deadlineBox() {
        EXPECT_TRUE(waitFor([] { return !ui::headless::shownBoxes().empty(); }, 3100 + 3000));
        const std::vector<std::string> boxes = boxTexts();
        return boxes.empty() ? std::string() : boxes.front();
    }
    std::string lastPumpLine() const {
        const std::vector<std::string> lines = e2e::texts(controller.receivedLines());
        return lines.empty() ? std::string() : lines.back();
    }
};

TEST_F(EndDeadline, ATestWindowMoveWhoseEndNeverComesIsToldStoppedAndTakenAsNotDone) {
    controller.clearRecord();
    click(windowRegistry.testWindow.load(), testFixedVolumeEnable);
    click(windowRegistry.testWindow.load(), testDispenseButton);
    holdOnceMoving();
    const std::string box = deadlineBox();
    EXPECT_TRUE(box.starts_with(std::string(endNotReportedText) + ".\n")) << box;
    EXPECT_NE(box.find("It had 3.1 s for it"), std::string::npos) << box;
    EXPECT_TRUE(waitFor([this] { return lastPumpLine() == "SL=0"; }, 2000)) << lastPumpLine();
    EXPECT_EQ(core.motionState.pumpMoving.load(), 0);
    EXPECT_EQ(boxTexts().size(), 1u);
}

TEST_F(EndDeadline, AMethodRowWhoseEndNeverComesWaitsAtItsRowUntilTheEndIsReported) {
    const ui::Handle method = openMethod("Dispense|10.0000|600|0|false\r\nMulti Valve|3|CW|0|false\r\n");
    ASSERT_NE(method, ui::nullHandle);
    serveFor(200);
    controller.clearRecord();
    actuator.clearRecord();
    click(method, methodctl::run);
    holdOnceMoving();
    const std::string box = deadlineBox();
    EXPECT_NE(box.find("the method waits at the row"), std::string::npos) << box;
    EXPECT_TRUE(waitFor([this] { return lastPumpLine() == "SL=0"; }, 2000)) << lastPumpLine();
    serveFor(300);
    EXPECT_EQ(core.currentStep.load(), 0);
    EXPECT_EQ(currentMethodMode(), MethodMode::Active);
    EXPECT_EQ(core.motionState.pumpMoving.load(), 1);
    EXPECT_TRUE(actuator.receivedLines().empty()) << "the valve row was chained onto a move nobody saw end";
    flushRunRecorder();
    const std::vector<std::vector<std::string>> events = e2e::recordedEvents(lastRunRecordPath());
    EXPECT_TRUE(std::any_of(events.begin(), events.end(),
                            [](const std::vector<std::string>& e) { return e[2] == "end not reported"; }));

    // The controller talks again: its report of the end lets the method go on.
    controller.holdOutput(false);
    EXPECT_TRUE(waitForTexts(actuator, 1, 5000));
    EXPECT_EQ(boxTexts().size(), 1u) << "one box, not one per pass";
}

} // namespace
