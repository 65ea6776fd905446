// Calibrating against the simulated pump whose head is not the nominal one:
// the whole program, the Calibrate window fed with the volumes the simulated
// head delivered, the lines on the wire for every calibration move, and the
// values that reach the settings through Setup's Apply.
#include <array>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "core/core.h"
#include "settings/number_text.h"
#include "support/e2e_program.h"
#include "windows/calibrate_window.h"
#include "windows/run_view_window.h"
#include "windows/setup_window.h"

namespace {

using Lines = std::vector<std::string>;

// The head: 2.37 % more than the nominal 100 uL per revolution, a small
// play (24 microsteps, so that steps of one microstep find it quickly).
constexpr double trueUlPerRev = 102.37;
constexpr double trueBacklashUl = 0.01;
constexpr double microstepsPerPumpRevolution = 51200 * 4.75;
constexpr double trueUlPerMicrostep = trueUlPerRev / microstepsPerPumpRevolution;

// Backlash compensation is on in the settings: calibration moves must not use it.
constexpr const char* settingsWithBacklash = "com_pump=48\r\ncom_valve=49\r\ngearbox=0\r\npump=1\r\n"
                                             "enable_pump_ul=0\r\nbl_enable=1\r\nbl_value=1.0\r\n";

std::string fourDecimals(double value) {
    std::array<char, 64> text{};
    formatFixed(text, value, 4);
    return text.data();
}

class CalibrateSim : public e2e::ProgramFixture {
  protected:
    void SetUp() override {
        e2e::ProgramFixture::SetUp();
        controller.setPumpHead({trueUlPerRev, 4.75, trueBacklashUl});
        ScratchDirectory::writeFile(scratch.dir() / "setup.txt", settingsWithBacklash);
    }

    ui::Handle window() const { return windowRegistry.calibrateWindow.load(); }
    void type(int id, const std::string& text) { ui::input::editText(ui::dlgItem(window(), id), text); }
    std::string status() const { return ui::windowText(ui::dlgItem(window(), calStatusText)); }

    // Presses the button and waits until the move is over; returns the lines
    // it put on the wire.
    Lines move(int button) {
        controller.clearRecord();
        click(window(), button);
        EXPECT_EQ(core.motionState.pumpMoving.load(), 1) << "button " << button << ": " << status();
        const bool ended = waitFor(
            [this] {
                return core.motionState.pumpMoving.load() == 0 && !controller.moving() &&
                       e2e::texts(controller.receivedLines()).size() >= 2;
            },
            10000);
        EXPECT_TRUE(ended) << "button " << button;
        return e2e::texts(controller.receivedLines());
    }
};

TEST_F(CalibrateSim, MeasuredValuesComeOutAsTheSimulatedHeadIs) {
    startProgram();
    ASSERT_TRUE(initialisePump());
    command(msg::cmdCalibrate);
    ASSERT_NE(window(), ui::nullHandle);
    type(calFlowField, "6000"); // 100 uL/s: 243200 microsteps per second
    type(calRevolutionsField, "10");

    // The first dispense after the initialisation takes up the play.
    EXPECT_EQ(move(calDispenseButton), (Lines{"VM=243200", "MR=2432000"}));
    // Weighed while the pump still moves, the amount is refused.
    controller.clearRecord();
    click(window(), calDispenseButton);
    ASSERT_EQ(core.motionState.pumpMoving.load(), 1);
    type(calAmountField, "1000");
    click(window(), calRecordButton);
    EXPECT_EQ(status(), "Wait until the pump has stopped, then weigh.");
    EXPECT_EQ(ui::itemCount(ui::dlgItem(window(), calMeasurementList)), 0);
    // At the move's end the window says that it is time to weigh.
    EXPECT_TRUE(waitFor([this] { return status().starts_with("The pump has stopped: weigh now"); }, 10000))
        << status();
    click(window(), calClearButton);
    for (int i = 0; i < 3; ++i) {
        const double before = controller.deliveredUl();
        EXPECT_EQ(move(calDispenseButton), (Lines{"VM=243200", "MR=2432000"}));
        type(calAmountField, fourDecimals(controller.deliveredUl() - before));
        click(window(), calRecordButton);
    }
    EXPECT_EQ(ui::itemCount(ui::dlgItem(window(), calMeasurementList)), 3);

    // Steps of one microstep until the front moves back.
    type(calBacklashStepField, "0.0005");
    const double pushedOut = controller.deliveredUl();
    int steps = 0;
    while (controller.deliveredUl() >= pushedOut - 1e-12 && steps < 100) {
        ASSERT_EQ(move(calAspirateStepButton), (Lines{"VM=243200", "MR=-1"})) << "step " << steps;
        ++steps;
    }
    ASSERT_LT(steps, 100) << "the front never moved";
    click(window(), calFrontMovedButton);

    click(window(), calUseButton);
    const ui::Handle setup = windowRegistry.setupWindow.load();
    ASSERT_NE(setup, ui::nullHandle);
    const double ulPerRev = parseDouble(ui::windowText(ui::dlgItem(setup, setupUlPerRevField)).c_str());
    const double backlashUl = parseDouble(ui::windowText(ui::dlgItem(setup, setupBacklashField)).c_str());
    RecordProperty("measured_ul_per_rev", fourDecimals(ulPerRev));
    RecordProperty("measured_backlash_ul", std::to_string(backlashUl));
    EXPECT_NEAR(ulPerRev, trueUlPerRev, trueUlPerRev * 0.001);
    EXPECT_NEAR(backlashUl, trueBacklashUl, trueUlPerMicrostep);

    // Applied, the settings make the program's own moves deliver what they say.
    click(setup, setupApplyButton);
    EXPECT_TRUE(boxTexts().empty());
    EXPECT_EQ(core.pumpSettings.useMeasuredUlPerRev.load(), 1);
    EXPECT_EQ(core.pumpSettings.backlashEnabled.load(), 1);
    for (auto [volumeUl, direction] : {std::pair{1000.0, PumpDirection::Dispense}, {500.0, PumpDirection::Aspirate}}) {
        const double before = controller.deliveredUl();
        controller.clearRecord();
        moveVolume(100.0, volumeUl, direction);
        ASSERT_TRUE(waitFor([this] { return core.motionState.pumpMoving.load() == 0 && !controller.moving(); }, 10000));
        const double moved = std::fabs(controller.deliveredUl() - before);
        EXPECT_NEAR(moved, volumeUl, volumeUl * 0.001) << "with the backlash compensated after the turn";
    }
}

TEST_F(CalibrateSim, PairOfWeighedMovesGivesThePlay) {
    controller.setPumpHead({trueUlPerRev, 4.75, 2.5});
    startProgram();
    ASSERT_TRUE(initialisePump());
    command(msg::cmdCalibrate);
    type(calFlowField, "6000");
    type(calBacklashVolumeField, "20");

    EXPECT_EQ(move(calBacklashDispenseButton), (Lines{"VM=243200", "MR=48640"})) << "takes up the play";
    double before = controller.deliveredUl();
    EXPECT_EQ(move(calBacklashDispenseButton), (Lines{"VM=243200", "MR=48640"}));
    // "Dispensed" only once the pump has stopped.
    EXPECT_TRUE(waitFor([this] { return status().starts_with("Dispensed.\n"); }, 5000)) << status();
    type(calDispensedField, fourDecimals(controller.deliveredUl() - before));
    before = controller.deliveredUl();
    EXPECT_EQ(move(calBacklashAspirateButton), (Lines{"VM=243200", "MR=-48640"}));
    EXPECT_TRUE(waitFor([this] { return status().starts_with("Aspirated the same volume."); }, 5000)) << status();
    type(calAspiratedField, fourDecimals(before - controller.deliveredUl()));
    click(window(), calComputeButton);
    EXPECT_EQ(ui::windowText(ui::dlgItem(window(), calBacklashText)),
              "Backlash 2.500000 uL (from a dispense and an aspirate)");
}

} // namespace

// Beside a calibration move the Run view shows the flow the pump was sent and
// says what the move is, and counts no volume that no delivery moved.
TEST_F(CalibrateSim, TheRunViewShowsACalibrationMoveAsSent) {
    startProgram();
    ASSERT_TRUE(initialisePump());
    core.currentFlowUlPerSec.store(10.0 / 60.0); // the Test window's flow, not the move's
    command(msg::cmdRunView);
    command(msg::cmdCalibrate);
    const ui::Handle view = windowRegistry.runViewWindow.load();
    ASSERT_NE(view, ui::nullHandle);
    ASSERT_NE(window(), ui::nullHandle);
    const auto field = [view](int id) { return ui::windowText(ui::dlgItem(view, id)); };
    type(calFlowField, "1000");
    type(calRevolutionsField, "10");
    click(window(), calDispenseButton);
    ASSERT_EQ(core.motionState.pumpMoving.load(), 1) << status();
    EXPECT_TRUE(waitFor([&] { return field(runview::flowField) == "1000.00"; }, 5000)) << field(runview::flowField);
    EXPECT_EQ(field(runview::rowField),
              "calibration move at 1000.00 uL/min (nominal displacement): its volume is not counted");
    EXPECT_EQ(field(runview::volumeField), "0.000");
    ASSERT_TRUE(waitFor([] { return core.motionState.pumpMoving.load() == 0; }, 10000));
    EXPECT_TRUE(waitFor([&] { return field(runview::rowField) == "no method running"; }, 2000));
    EXPECT_EQ(field(runview::volumeField), "0.000");
}
