// The pump's state never lies: with no device behind the pump's port every
// move is refused with the port and the reason and nothing changes state; a
// method with pump rows is refused at Run; Initialize names the port too.
// Before Initialize a fixed move that reports no end in its time is reported
// and cleared, and the state says that moves cannot be followed. After it a
// move is "moving" only from the controller's own start report.
#include <filesystem>

#include "command/pump_state.h"
#include "core/core.h"
#include "core/delivery_tally.h"
#include "core/unreported_move.h"
#include "net/api_status.h"
#include "platform/clock/clock.h"
#include "support/e2e_program.h"
#include "windows/screen_state.h"

namespace {

class PumpState : public e2e::ProgramFixture {
  protected:
    ui::Handle testWindow() const { return windowRegistry.testWindow.load(); }
    static std::string status() { return apiStatusJson(); }
};

TEST_F(PumpState, WithNoDeviceNoMoveIsShownAndEveryRefusalNamesThePortAndTheReason) {
    std::filesystem::remove(portEntry(49));
    startProgram();
    ui::headless::clearShownBoxes();
    ASSERT_NE(testWindow(), ui::nullHandle);
    EXPECT_EQ(cmd::pumpStateLine(), "Pump: not connected (COM49: no device)");
    EXPECT_EQ(ui::windowText(ui::dlgItem(testWindow(), testPumpStateText)), "Pump: not connected (COM49)");
    EXPECT_NE(status().find(R"j("pump":{"line":"Pump: not connected (COM49: no device)","state":"not connected"})j"),
              std::string::npos)
        << status();

    const double tallied = core.deliveryTally.finishedUl.load();
    for (const bool fixed : {false, true}) {
        if (fixed) click(testWindow(), testFixedVolumeEnable);
        for (const int button : {testDispenseButton, testAspirateButton}) {
            click(testWindow(), button);
            EXPECT_EQ(core.motionState.pumpMoving.load(), 0);
            serveFor(100);
            EXPECT_EQ(core.lampState.load(), static_cast<int>(LampState::Ready));
        }
    }
    EXPECT_EQ(boxTexts(), std::vector<std::string>(4, "The pump is not connected: COM49: no device"));
    EXPECT_EQ(core.deliveryTally.finishedUl.load(), tallied);
    EXPECT_EQ(core.deliveryTally.pendingUl.load(), 0.0);
    ui::headless::clearShownBoxes();

    command(msg::cmdInitialisePump);
    EXPECT_EQ(boxTexts(),
              (std::vector<std::string>{"Please select a serial port first\nCOM49: no device; link one as ports/COM49"}));
    ui::headless::clearShownBoxes();

    const ui::Handle method = openMethod("Multi Valve|3|CW|0|false\r\nDispense|10.0000|600|0|false\r\n");
    ASSERT_NE(method, ui::nullHandle);
    click(method, methodctl::run);
    EXPECT_EQ(boxTexts(), (std::vector<std::string>{"The pump is not connected: COM49: no device"}));
    EXPECT_NE(currentMethodMode(), MethodMode::Active);
    serveFor(200);
    EXPECT_TRUE(e2e::texts(actuator.receivedLines()).empty()) << "the method's valve row did not go out either";
}

TEST_F(PumpState, BeforeInitializeAMoveWithNoReportedEndIsReportedAndCleared) {
    startProgram();
    ioLog();
    ui::headless::clearShownBoxes();
    EXPECT_EQ(cmd::pumpStateLine(),
              "Pump: on COM49, not initialised: its moves cannot be followed until Initialize Pump");
    click(testWindow(), testFixedVolumeEnable);
    click(testWindow(), testDispenseButton);
    ASSERT_EQ(core.motionState.pumpMoving.load(), 1);
    ASSERT_TRUE(waitForTexts(controller, 2, 2000));
    // 10 uL at 600 uL/min: predicted 1 s; reported after it and the margin.
    const auto sent = std::chrono::steady_clock::now();
    ASSERT_TRUE(waitFor([] { return core.motionState.pumpMoving.load() == 0; }, 10000));
    const double waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - sent).count();
    EXPECT_GE(waited, 2.9);
    serveFor(100);
    const std::vector<std::string> boxes = boxTexts();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_TRUE(boxes[0].starts_with(std::string(endNotReportedText) + ".\n")) << boxes[0];
    EXPECT_EQ(core.deliveryTally.pendingUl.load(), 0.0);
    EXPECT_EQ(core.lampState.load(), static_cast<int>(LampState::Ready));

    // The log says once that moves are not followed; the state line says it all along.
    click(testWindow(), testDispenseButton);
    const std::string log = ioLog();
    const std::string said = std::string("PROGRAM:   ") + cmd::motionNotFollowedText;
    EXPECT_NE(log.find(said), std::string::npos) << log;
    EXPECT_EQ(log.find(said, log.find(said) + 1), std::string::npos) << "said once";
    // Stop ends what it reports no end of, fixed or continuous, at once.
    for (const bool fixed : {true, false}) {
        if (!fixed) {
            click(testWindow(), testFixedVolumeEnable);
            click(testWindow(), testDispenseButton);
        }
        ASSERT_EQ(core.motionState.pumpMoving.load(), 1) << fixed;
        click(testWindow(), testStopButton);
        EXPECT_EQ(core.motionState.pumpMoving.load(), 0) << fixed;
        EXPECT_TRUE(waitFor([] { return core.lampState.load() == static_cast<int>(LampState::Ready); }, 2000)) << fixed;
    }

    ASSERT_TRUE(initialisePump());
    EXPECT_EQ(cmd::pumpStateLine(), "Pump: ready on COM49");
    // The Test window's line follows within the cycle's heartbeat.
    EXPECT_TRUE(waitFor([this] {
        return ui::windowText(ui::dlgItem(testWindow(), testPumpStateText)) == "Pump: ready (COM49)";
    }, 3000)) << ui::windowText(ui::dlgItem(testWindow(), testPumpStateText));
}

TEST_F(PumpState, AMoveIsMovingOnlyFromTheControllersStartReport) {
    startProgram();
    ASSERT_TRUE(initialisePump());
    // 100 uL at 600 uL/min: 10 s of controller time, half a second here.
    screen.testFixedVolume = 100.0;
    const auto windowLine = [this] { return ui::windowText(ui::dlgItem(testWindow(), testPumpStateText)); };
    // What the controller says is held: the move is sent, its start not reported.
    controller.holdOutput(true);
    const std::size_t before = e2e::texts(controller.receivedLines()).size();
    click(testWindow(), testFixedVolumeEnable);
    click(testWindow(), testDispenseButton);
    ASSERT_TRUE(waitForTexts(controller, before + 1, 2000));
    EXPECT_EQ(core.motionState.pumpMoving.load(), 1) << "the Parts' flag and lamps as they were";
    EXPECT_EQ(cmd::pumpStateLine(), "Pump: move sent on COM49, waiting for the pump to start");
    EXPECT_NE(status().find(R"("state":"move sent")"), std::string::npos) << status();
    EXPECT_TRUE(waitFor([&] { return windowLine() == "Pump: move sent (COM49): waiting for it to start"; }, 2000))
        << windowLine();

    controller.holdOutput(false);
    ASSERT_TRUE(waitFor([] { return cmd::pumpState() != cmd::PumpState::MoveSent; }, 3000));
    EXPECT_EQ(cmd::pumpState(), cmd::PumpState::Moving);
    EXPECT_EQ(core.deliveryTally.started.load(), 1) << "moving before the controller's start report";
    EXPECT_NE(status().find(R"("state":"moving")"), std::string::npos) << status();
    EXPECT_TRUE(waitFor([&] { return windowLine() == "Pump: moving (COM49)"; }, 2000)) << windowLine();
    EXPECT_TRUE(waitFor([] { return cmd::pumpState() == cmd::PumpState::Ready; }, 5000));
}

} // namespace

namespace {

// Before Initialize the controller reports no end: a method waits at its
// first pump row, however long, with the state line saying why and what to
// do and no box; no second move is chained on; Reset stops it.
TEST_F(PumpState, BeforeInitializeAMethodWaitsAtItsPumpRowUntilReset) {
    startProgram();
    const ui::Handle method = openMethod("Dispense|10.0000|600|0|false\r\nDispense|10.0000|600|0|false\r\n");
    ASSERT_NE(method, ui::nullHandle);
    serveFor(200);
    controller.clearRecord();
    ui::headless::clearShownBoxes();
    click(method, methodctl::run);
    ASSERT_TRUE(waitForTexts(controller, 2, 5000));
    // Past the deadline a move to a pump that reports its ends would have:
    // 1 s predicted, a tenth more, 2 s, and a second more.
    const std::uint32_t sent = tickCount();
    const auto deadlineMs = static_cast<std::uint32_t>((1.0 * endMarginFactor + endMarginSeconds + 1.0) * 1000.0);
    serveFor(static_cast<int>(deadlineMs));
    ASSERT_GE(tickCount() - sent, deadlineMs);
    EXPECT_EQ(e2e::texts(controller.receivedLines()), (std::vector<std::string>{"VM=24320", "MR=24320"}));
    EXPECT_EQ(core.currentStep.load(), 0);
    EXPECT_TRUE(boxTexts().empty()) << boxTexts().front();
    EXPECT_EQ(cmd::pumpStateLine(), "Pump: on COM49, not initialised: the method waits at row 1 for the end of its "
                                    "move, which the controller cannot report: press Reset, then Initialize Pump");
    EXPECT_EQ(ui::windowText(ui::dlgItem(method, methodctl::pumpState)),
              "Pump: not initialised (COM49)\nthe method waits here for an end it cannot report: Reset, then "
              "Initialize Pump");

    click(method, methodctl::reset);
    EXPECT_EQ(currentMethodMode(), MethodMode::Idle);
    EXPECT_TRUE(waitFor([this] { return e2e::texts(controller.receivedLines()).back() == "SL=0"; }, 2000));
}

} // namespace
