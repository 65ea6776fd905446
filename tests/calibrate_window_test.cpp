// The Calibrate window on the headless layer: its menu command and the
// refusals, the exact lines of each calibration move, the measurements and
// their summary, and the values it proposes to the Setup window under
// Setup's own 5 % rule.
#include <filesystem>
#include <string>
#include <vector>

#include "app/main_commands.h"
#include "app/window_screen.h"
#include "core/controller_init.h"
#include "core/core.h"
#include "platform/process/start_directory.h"
#include "pump/calibration_record.h"
#include "support/scratch_directory.h"
#include "support/window_fixture.h"
#include "windows/calibrate_window.h"
#include "windows/setup_window.h"

namespace {

using Lines = std::vector<std::string>;

// The main window's commands without its start-up (no communication thread,
// so the queued pump lines stay in the ring for the test to read).
ui::LResult commandsOnlyMainProc(ui::Handle window, unsigned message, ui::WParam wParam, ui::LParam lParam) {
    // The low word of wParam holds the id of the command, and the return of 0 marks it as handled.
    // Every other message takes the default path, so this window reacts to nothing but commands.
    if (message == ui::WM_COMMAND) {
        runMainCommand(static_cast<int>(ui::lowWord(wParam)));
        return 0;
    }
    return ui::defaultWindowProc(window, message, wParam, lParam);
}

// Drives the Calibrate window by its controls and plays the pump's part itself. A click queues the
// VM and MR lines and sets pumpMoving, and nothing here answers them, so a move lasts until the
// test calls pumpStopped(). Without that call the next move is refused as "still moving". Items
// are looked up through the member window, which openCalibrate() sets, so a test opens the window
// before it types or clicks.
class CalibrateWindowTest : public WindowFixture {
  public:
    // Public because the table of refusals calls it from lambdas through a CalibrateWindowTest
    // reference. The test's own class is derived from this one, and C++ gives it no access to a
    // protected member through a reference to the base.
    void type(int id, const std::string& textTyped) { ui::input::editText(item(id), textTyped); }

  protected:
    // The order matters: the start directory is saved before captureStartDirectory() overwrites
    // it, and the main window is registered before a test sends it a command. The scratch
    // directory already exists here, since members are constructed before SetUp() runs.
    void SetUp() override {
        WindowFixture::SetUp();
        savedStart = startDirectory;
        captureStartDirectory();
        installWindowScreen();
        main = ui::createMainWindow("dosel", "main", {}, commandsOnlyMainProc, ui::Rect{0, 0, 800, 600});
        windowRegistry.mainWindow = main;
        // The pump dispensed last: its play is taken up in the dispense direction.
        core.motionState.lastMoveForward = 1;
    }
    // Clears what a test may have left in the program's globals, which outlive the fixture: the
    // main window standing in for a Method window, an initialisation flag and the captured start
    // directory. An early return from a failed ASSERT still passes through here, so the next test
    // does not inherit them.
    void TearDown() override {
        windowRegistry.methodWindow = ui::nullHandle;
        windowRegistry.mainWindow = ui::nullHandle;
        core.initRunning = 0;
        startDirectory = savedStart;
        WindowFixture::TearDown();
    }

    // The command is sent, so it has been carried out when sendMessage() returns; the pumping
    // afterwards lets messages posted on the way arrive before the test looks at the result.
    void command(int id) {
        ui::sendMessage(main, ui::WM_COMMAND, static_cast<ui::WParam>(id), 0);
        ui::headless::pumpMessages();
    }
    // Takes the handle from the registry after the command, so the member window becomes null when
    // the command was refused and the new window's handle when it was not. Tests that open the
    // window again in a loop rely on this to leave the old handle behind.
    ui::Handle openCalibrate() {
        command(msg::cmdCalibrate);
        return window = windowRegistry.calibrateWindow.load();
    }
    ui::Handle item(int id) const { return ui::dlgItem(window, id); }
    void click(int id) {
        ui::input::click(item(id));
        ui::headless::pumpMessages();
    }
    // The pump reports that the motor stopped.
    static void pumpStopped() { core.motionState.pumpMoving = 0; }
    // For a dispense whose amount is not recorded, such as one that takes up the play. The lines
    // it queued stay in the ring for takeLines().
    void dispense(int button) {
        click(button);
        pumpStopped();
    }
    // One displacement measurement: Dispense, the pump stops, the amount typed and recorded.
    void measure(const std::string& amount) {
        click(calDispenseButton);
        pumpStopped();
        type(calAmountField, amount);
        click(calRecordButton);
    }
    std::string status() const { return text(window, calStatusText); }
    Lines listItems(ui::Handle list) const {
        Lines items;
        for (int i = 0; i < ui::itemCount(list); ++i) items.push_back(ui::itemText(list, i));
        return items;
    }
    // Looks Setup up in the registry at each call, so it follows a Setup window closed and opened
    // again; Setup must be open for the item to be found.
    static ui::Handle setupItem(int id) { return ui::dlgItem(windowRegistry.setupWindow.load(), id); }
    static std::string setupText(int id) { return ui::windowText(setupItem(id)); }

    ScratchDirectory scratch;
    std::array<char, startDirectorySize> savedStart{};
    ui::Handle main = ui::nullHandle;
    ui::Handle window = ui::nullHandle;
};

TEST_F(CalibrateWindowTest, MenuCommandIsRefusedWhereSetupOrAMethodWouldConflict) {
    core.initRunning = 1;
    EXPECT_EQ(openCalibrate(), ui::nullHandle) << "silent, as Setup, during an initialisation";
    EXPECT_TRUE(takeBoxes().empty());
    core.initRunning = 0;

    // Any window that is not null will do, because the refusal depends on the registry entry; no
    // real Method window has to be built.
    windowRegistry.methodWindow = main; // stands in for an open Method window
    EXPECT_EQ(openCalibrate(), ui::nullHandle);
    EXPECT_EQ(takeBoxes(), Lines{"Please close the Method window."});
    windowRegistry.methodWindow = ui::nullHandle;

    const ui::Handle opened = openCalibrate();
    ASSERT_NE(opened, ui::nullHandle);
    EXPECT_EQ(openCalibrate(), opened) << "one copy";
    // Both commands must be refused while Calibrate is open. The parentheses in Lines(2, ...)
    // below make two copies of the text, one box for each command.
    command(msg::cmdNewMethod);
    command(msg::cmdOpenMethod);
    EXPECT_EQ(takeBoxes(), Lines(2, "Please close the Calibrate window."));
    EXPECT_EQ(windowRegistry.methodWindow.load(), ui::nullHandle);

    click(ui::IDCANCEL);
    EXPECT_EQ(windowRegistry.calibrateWindow.load(), ui::nullHandle);
    EXPECT_FALSE(ui::isWindow(opened));
}

TEST_F(CalibrateWindowTest, DefaultsMoveAboutOneMillilitreOfTheChosenPump) {
    struct Case {
        int size;
        const char* revolutions;
        const char* flow;
        const char* backlashVolume;
        const char* step;
    };
    // The backlash volume is a fifth of a revolution and the step a thousandth. For size 1, at 100
    // uL per revolution, that gives 20.00 and 0.1000 uL, and 10 revolutions make 1000 uL. Size 2,
    // at 628 uL, gives 125.60 and 0.6280 uL, and its 2 revolutions make 1256 uL.
    for (const Case& c : {Case{0, "250", "200", "0.80", "0.0040"}, Case{1, "10", "1000", "20.00", "0.1000"},
                          Case{2, "2", "1000", "125.60", "0.6280"}, Case{3, "1", "1000", "150.00", "0.7500"}}) {
        // The size is set before the window opens, since the defaults checked are those it opens
        // with; closing it at the end of the round makes the next size start from fresh fields.
        core.pumpSettings.pumpSize = c.size;
        recalibrate(0);
        openCalibrate();
        ASSERT_NE(window, ui::nullHandle);
        EXPECT_EQ(text(window, calRevolutionsField), c.revolutions) << c.size;
        EXPECT_EQ(text(window, calFlowField), c.flow) << c.size;
        EXPECT_EQ(text(window, calBacklashVolumeField), c.backlashVolume) << c.size;
        EXPECT_EQ(text(window, calBacklashStepField), c.step) << c.size;
        EXPECT_EQ(text(window, calDensityField), "0.9982");
        EXPECT_EQ(listItems(item(calAmountUnitList)), (Lines{"uL", "mg"}));
        click(ui::IDCANCEL);
    }
}

TEST_F(CalibrateWindowTest, DispenseMovesTheNominalCountWithoutBacklash) {
    struct Case {
        int size;
        int gearbox;
        int useMeasured;
        int backlashEnabled;
        const char* revolutions;
        const char* flow;
        Lines lines;
    };
    // VM is in microsteps per second and MR in microsteps, both truncated. In the first case 1000
    // uL/min is 10 revolutions a minute at 100 uL each; times 243200 microsteps per revolution,
    // divided by 60, that is 40533.3, sent as 40533. Ten revolutions are 2432000. In the third,
    // the float ratio lies just under 14.915, so two revolutions fall just short of 1527296 and go
    // out as 1527295.
    const Case cases[] = {
        {1, 0, 0, 0, "10", "1000", {"VM=40533", "MR=2432000"}},
        // Neither the measured displacement in use nor the backlash changes the count.
        {1, 0, 1, 1, "10", "1000", {"VM=40533", "MR=2432000"}},
        // 51200 x 14.915f microsteps per revolution is not whole: the count is truncated.
        {2, 2, 0, 0, "2", "1000", {"VM=20266", "MR=1527295"}},
        {0, 3, 0, 1, "250", "200", {"VM=962666", "MR=288800000"}},
    };
    for (const Case& c : cases) {
        core.pumpSettings.pumpSize = c.size;
        core.pumpSettings.gearbox = c.gearbox;
        core.pumpSettings.useMeasuredUlPerRev = c.useMeasured;
        core.pumpSettings.backlashEnabled = c.backlashEnabled;
        // Starts from an aspirate, so that the check for 1 after the click proves that the
        // dispense itself set the direction. With backlash enabled it also makes this a change of
        // direction, where a compensated move would be longer than the count expected.
        core.motionState.lastMoveForward = 0;
        recalibrate(c.useMeasured);
        openCalibrate();
        type(calRevolutionsField, c.revolutions);
        type(calFlowField, c.flow);
        click(calDispenseButton);
        EXPECT_EQ(takeLines(), c.lines) << c.size << "/" << c.gearbox;
        EXPECT_EQ(core.motionState.pumpMoving.load(), 1);
        EXPECT_EQ(core.motionState.lastMoveForward.load(), 1);
        pumpStopped();
        click(ui::IDCANCEL);
    }
}

TEST_F(CalibrateWindowTest, MovesAreRefusedAsAnyPumpActionIs) {
    struct Case {
        const char* what;
        // A plain function pointer: the lambdas capture nothing and get the fixture as an
        // argument, because the table is built once and the window they type into is opened anew
        // for each case.
        void (*arrange)(CalibrateWindowTest&);
        Lines boxes;
        std::string status;
        bool backlashMoveToo = true;
    };
    // A refusal shows either in a message box or in the status line, and the other must stay
    // empty. The flow case types uL/min while the box answers in uL/s: 20000 uL/min is 333.3 uL/s,
    // twice the limit of 166.667. For the last case, 2147483647 / 243200 is 8830.1, so 8830 is the
    // largest whole number of revolutions that fits one move.
    const Case cases[] = {
        {"no pump port", [](CalibrateWindowTest&) { core.pump.handle = port::nullHandle; },
         {"Please select a serial port first"}, ""},
        {"initialising", [](CalibrateWindowTest&) { core.initRunning = 1; }, {}, "The pump is being initialised."},
        {"pump moving", [](CalibrateWindowTest&) { core.motionState.pumpMoving = 1; }, {},
         "The pump is still moving.\nIf it stands still, initialise the pump: then it reports its stops."},
        {"flow too high", [](CalibrateWindowTest& t) { t.type(calFlowField, "20000"); },
         {"Maximum flow rate is 166.667000 ul./sec."}, ""},
        {"flow not a number", [](CalibrateWindowTest& t) { t.type(calFlowField, "1.5/min"); }, {},
         "Type the flow in uL/min."},
        {"no revolutions", [](CalibrateWindowTest& t) { t.type(calRevolutionsField, "0"); }, {},
         "Type the revolutions: at least one microstep.", false},
        // 2147483647 / 243200 microsteps per revolution of the 100 uL pump.
        {"too many revolutions", [](CalibrateWindowTest& t) { t.type(calRevolutionsField, "100000"); }, {},
         "Type at most 8830 revolutions: one move is at most 2147483647 microsteps.", false},
    };
    for (const Case& c : cases) {
        openCalibrate();
        // Saved before arrange(), because the first case nulls the port; without the restore at
        // the end of the round the later cases would meet the port's refusal instead of their own.
        const port::Handle handle = core.pump.handle.load();
        c.arrange(*this);
        for (int button : {calDispenseButton, calBacklashDispenseButton}) {
            // A backlash move takes its length from the volume field, so a bad number of
            // revolutions does not stop it.
            if (button == calBacklashDispenseButton && !c.backlashMoveToo) continue;
            click(button);
            EXPECT_TRUE(takeLines().empty()) << c.what;
            EXPECT_EQ(takeBoxes(), c.boxes) << c.what;
            EXPECT_EQ(status(), c.status) << c.what;
        }
        core.pump.handle = handle;
        core.initRunning = 0;
        core.motionState.pumpMoving = 0;
        click(ui::IDCANCEL);
    }
}

TEST_F(CalibrateWindowTest, RepeatedMeasurementsShowEachResultTheMeanAndTheSpread) {
    openCalibrate();
    click(calRecordButton);
    EXPECT_EQ(status(), "Dispense first, then type the amount delivered.");

    measure("1023.7");
    ui::input::choose(item(calAmountUnitList), calUnitMilligram);
    // Milligrams are divided by the density field, 0.9982 by default: 1021.0 / 0.9982 = 1022.8411
    // uL, over 10 revolutions 102.2841 uL per revolution.
    measure("1021,0"); // mg of water: 1022.8411 uL; a decimal comma is the point
    ui::input::choose(item(calAmountUnitList), calUnitMicrolitre);
    measure("1024");
    takeLines();
    EXPECT_EQ(listItems(item(calMeasurementList)), (Lines{"1:  1023.7000 uL   102.3700 uL/rev   +2.370 %",
                                                          "2:  1022.8411 uL   102.2841 uL/rev   +2.284 %",
                                                          "3:  1024.0000 uL   102.4000 uL/rev   +2.400 %"}));
    // The spread is the sample standard deviation, divided by n - 1. The deviations from the mean
    // are about 0.019, -0.067 and 0.049; their squares add up to 0.00724, half of that is 0.00362,
    // and its root is 0.0601. With a single measurement the text has no s.d., as the last check of
    // this test shows.
    EXPECT_EQ(text(window, calDisplacementText),
              "Mean 102.3514 uL/rev, +2.351 % from nominal, s.d. 0.0601 uL/rev, n = 3");

    // The third record used up its dispense, so a second click must not count the same amount
    // twice.
    click(calRecordButton);
    EXPECT_EQ(status(), "Dispense first, then type the amount delivered.") << "one amount per dispense";
    EXPECT_EQ(ui::itemCount(item(calMeasurementList)), 3);

    // Results are per revolution, 510 / 5 = 102.0000 here. The list restarts at 1 because the
    // earlier three were taken with 10 revolutions.
    type(calRevolutionsField, "5");
    measure("510");
    EXPECT_EQ(listItems(item(calMeasurementList)), (Lines{"1:  510.0000 uL   102.0000 uL/rev   +2.000 %"}))
        << "another count starts a new series";
    EXPECT_EQ(text(window, calDisplacementText), "Mean 102.0000 uL/rev, +2.000 % from nominal, n = 1");
}

TEST_F(CalibrateWindowTest, BacklashFromStepsAndFromAPair) {
    openCalibrate();
    // SetUp() says that the pump dispensed last, yet both buttons are refused: the window wants a
    // dispense of its own before it aspirates.
    click(calAspirateStepButton);
    EXPECT_EQ(status(), "Dispense first, so that the play lies on the dispense side.");
    click(calBacklashAspirateButton);
    EXPECT_EQ(status(), "Dispense the backlash volume first.");
    EXPECT_TRUE(takeLines().empty());

    // 20 uL dispensed, then steps of 0.1 uL (243 microsteps); the front moved in the third.
    click(calBacklashDispenseButton);
    pumpStopped();
    for (int i = 0; i < 3; ++i) {
        click(calAspirateStepButton);
        pumpStopped();
    }
    EXPECT_EQ(takeLines(), (Lines{"VM=40533", "MR=48640", "VM=40533", "MR=-243", "VM=40533", "MR=-243", "VM=40533",
                                  "MR=-243"}));
    // The step in which the front moved is not counted as lost, so three steps of 243 microsteps
    // give 2 x 243 = 486. Over 243200 microsteps per revolution, at the nominal 100 uL, that is
    // 0.199836 uL. The step itself is 0.1 uL, or 243.2 microsteps, truncated.
    click(calFrontMovedButton);
    EXPECT_EQ(text(window, calBacklashText), "Backlash 0.199836 uL (486 microsteps lost in 3 steps, at 100.0000 uL/rev)");
    click(calAspirateStepButton);
    EXPECT_TRUE(takeLines().empty()) << "a new search begins with a dispense";

    // After the aspirates the first dispense only takes up the play.
    dispense(calDispenseButton);
    EXPECT_EQ(status(), "Dispensing 10 revolutions (2432000 microsteps).\nThis first dispense takes up the "
                        "play: dispense again to measure.");
    // The play swallowed part of that move, so its amount would read too low; the window treats it
    // as no measurement and asks for another dispense.
    type(calAmountField, "1000");
    click(calRecordButton);
    EXPECT_EQ(status(), "Dispense first, then type the amount delivered.");
    // With the displacement measured, lost microsteps are converted with it.
    measure("1020");
    // One step is lost before the one that moved the front: 243 / 243200 x 102 uL, the
    // displacement just measured from 1020 uL, is 0.101916 uL.
    for (int i = 0; i < 2; ++i) {
        click(calAspirateStepButton);
        pumpStopped();
    }
    click(calFrontMovedButton);
    EXPECT_EQ(text(window, calBacklashText), "Backlash 0.101916 uL (243 microsteps lost in 2 steps, at 102.0000 uL/rev)");
    // Discards the lines of the moves above, so the next comparison holds those of the pair alone.
    takeLines();

    // The steps above left the play on the aspirate side, so this dispense delivers less than its
    // count and cannot be half of a pair. The second dispense can. The refused aspirate between
    // them leaves no line, which is why three moves are expected below and not four.
    dispense(calBacklashDispenseButton);
    click(calBacklashAspirateButton);
    EXPECT_EQ(status(), "Dispense the backlash volume first.") << "the last move aspirated: no pair yet";
    dispense(calBacklashDispenseButton);
    click(calBacklashAspirateButton);
    EXPECT_EQ(takeLines(), (Lines{"VM=40533", "MR=48640", "VM=40533", "MR=48640", "VM=40533", "MR=-48640"}));
    type(calDispensedField, "20.4");
    type(calAspiratedField, "20.5");
    // The backlash of a pair is the dispensed amount minus the aspirated one. 20.4 - 20.5 would be
    // negative and is refused; 20.4 - 17.9 gives 2.5 uL. The refusal keeps the pair, so correcting
    // one field is enough.
    click(calComputeButton);
    EXPECT_EQ(status(), "More came back than went out: weigh the pair again.");
    type(calAspiratedField, "17.9");
    click(calComputeButton);
    EXPECT_EQ(text(window, calBacklashText), "Backlash 2.500000 uL (from a dispense and an aspirate)");
}

TEST_F(CalibrateWindowTest, UseTheseValuesFillsSetupForReviewAndKeepsARecord) {
    openCalibrate();
    click(calUseButton);
    EXPECT_EQ(status(), "Nothing measured yet.");
    EXPECT_EQ(windowRegistry.setupWindow.load(), ui::nullHandle);

    measure("1023.7");
    // One dispense is enough before the aspirate here, because measure() ended with a dispense and
    // the play is already taken up.
    click(calBacklashDispenseButton);
    pumpStopped();
    click(calBacklashAspirateButton);
    pumpStopped();
    type(calDispensedField, "20");
    type(calAspiratedField, "17.5");
    click(calComputeButton);
    click(calUseButton);
    ASSERT_NE(windowRegistry.setupWindow.load(), ui::nullHandle) << "Setup opens for the review";
    EXPECT_EQ(ui::curSel(setupItem(setupPumpSizeList)), 1);
    EXPECT_TRUE(ui::isChecked(setupItem(setupUseMeasured)));
    EXPECT_FALSE(ui::isReadOnly(setupItem(setupUlPerRevField)));
    EXPECT_EQ(setupText(setupUlPerRevField), "102.3700");
    EXPECT_TRUE(ui::isChecked(setupItem(setupBacklashEnable)));
    EXPECT_EQ(setupText(setupBacklashField), "2.500000");
    // Setup's fields hold the proposal while the settings still hold their old values, so
    // cancelling Setup at this point would leave the pump as it was.
    EXPECT_EQ(core.pumpSettings.measuredUlPerRev[1].load(), 100.55f) << "nothing is stored before Apply";
    EXPECT_EQ(core.pumpSettings.backlashUl.load(), 1.0);

    ui::input::click(setupItem(setupApplyButton));
    ui::headless::pumpMessages();
    EXPECT_EQ(core.pumpSettings.measuredUlPerRev[1].load(), 102.37f);
    EXPECT_EQ(core.pumpSettings.useMeasuredUlPerRev.load(), 1);
    EXPECT_EQ(core.pumpSettings.backlashEnabled.load(), 1);
    EXPECT_EQ(core.pumpSettings.backlashUl.load(), 2.5);
    EXPECT_TRUE(takeBoxes().empty());

    const Lines history = listItems(item(calHistoryList));
    ASSERT_EQ(history.size(), 1u);
    // Searched for within the line and not compared as a whole, because the line begins with more
    // than this text.
    EXPECT_NE(history[0].find("  100 uL RX-GBA1  102.3700 uL/rev +2.370 %  backlash 2.5000 uL"),
              std::string::npos)
        << history[0];
    EXPECT_TRUE(std::filesystem::exists(scratch.dir() / calibrationFileName));
}

TEST_F(CalibrateWindowTest, DisplacementOutsideSetupsRuleIsToldAndNotFilledIn) {
    struct Case {
        const char* amount; // for 10 revolutions of the 100 uL pump
        bool filled;
    };
    // Both limits of the 5 % rule are included: 1050 uL over 10 revolutions is 105.00 uL per
    // revolution and passes, 1050.1 is 105.01 and does not. The lower side mirrors it at 95.00 and
    // 94.99.
    for (const Case& c : {Case{"1050", true}, Case{"950", true}, Case{"1050.1", false}, Case{"949.9", false}}) {
        // The previous round ended with an aspirate. Without this the dispense in measure() would
        // only take up the play, and its amount would be refused.
        core.motionState.lastMoveForward = 1;
        openCalibrate();
        measure(c.amount);
        click(calBacklashDispenseButton);
        pumpStopped();
        click(calBacklashAspirateButton);
        pumpStopped();
        type(calDispensedField, "20");
        type(calAspiratedField, "18.75");
        click(calComputeButton);
        click(calUseButton);
        ASSERT_NE(windowRegistry.setupWindow.load(), ui::nullHandle);
        EXPECT_EQ(takeBoxes(), c.filled ? Lines{} : Lines{ulPerRevOutOfRangeText}) << c.amount;
        EXPECT_EQ(ui::isChecked(setupItem(setupUseMeasured)), c.filled) << c.amount;
        if (!c.filled) {
            EXPECT_EQ(setupText(setupUlPerRevField), "100.0000") << c.amount;
        }
        EXPECT_EQ(setupText(setupBacklashField), "1.250000") << "the backlash is proposed all the same";
        // A refused displacement is kept out of the record: its line holds the backlash alone.
        const Lines history = listItems(item(calHistoryList));
        // The record outlasts the window, so from the second round on the list also holds earlier
        // lines; the newest is the last.
        ASSERT_FALSE(history.empty());
        EXPECT_EQ(history.back().find("uL/rev") != std::string::npos, c.filled) << history.back();
        // Setup is cancelled so that the next round begins from unchanged settings and a Setup
        // window filled anew.
        ui::input::click(setupItem(ui::IDCANCEL));
        click(ui::IDCANCEL);
        takeLines();
    }
}

TEST_F(CalibrateWindowTest, AnAmountWeighedWhileThePumpMovesIsRefused) {
    openCalibrate();
    click(calDispenseButton);
    type(calAmountField, "1023.7");
    click(calRecordButton);
    EXPECT_EQ(status(), "Wait until the pump has stopped, then weigh.");
    EXPECT_EQ(ui::itemCount(item(calMeasurementList)), 0);
    pumpStopped();
    // The amount is not typed again: the refusal left both the field and the dispense waiting to
    // be recorded.
    click(calRecordButton);
    EXPECT_EQ(ui::itemCount(item(calMeasurementList)), 1);
}

TEST_F(CalibrateWindowTest, APumpSizeOrGearboxChangedInSetupStartsANewSeries) {
    // The unary plus turns each lambda into a plain function pointer. Two lambdas have different
    // types, and the braced list needs one common type to loop over.
    for (const auto change : {+[] { core.pumpSettings.pumpSize = 2; }, +[] { core.pumpSettings.gearbox = 1; }}) {
        openCalibrate();
        measure("1023.7");
        change();
        click(calUseButton);
        EXPECT_EQ(status(), "The pump size or gearbox changed in Setup: a new series begins.");
        EXPECT_EQ(ui::itemCount(item(calMeasurementList)), 0);
        EXPECT_EQ(text(window, calDisplacementText), "");
        EXPECT_EQ(windowRegistry.setupWindow.load(), ui::nullHandle) << "nothing proposed from the old series";
        EXPECT_FALSE(std::filesystem::exists(scratch.dir() / calibrationFileName));
        // The first click dropped the old series, so a second finds nothing to propose; the notice
        // about the change is given once.
        click(calUseButton);
        EXPECT_EQ(status(), "Nothing measured yet.");
        click(ui::IDCANCEL);
        // Puts back the pump that the next round measures with, after the window is closed so that
        // no open series sees the change.
        core.pumpSettings.pumpSize = 1;
        core.pumpSettings.gearbox = 0;
    }
}

} // namespace
