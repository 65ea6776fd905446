// The Test window with the 100 µL pump on the first gearbox at its nominal
// displacement: 2432 microsteps per µL, flows from 0.00008333 to 166.667 µL/s.
#include <cmath>
#include <string>
#include <vector>

#include "app/messages.h"
#include "core/core.h"
#include "settings/number_text.h"
#include "support/window_fixture.h"
#include "windows/screen_state.h"
#include "windows/settings_summary.h"
#include "windows/test_window.h"

namespace {

using Lines = std::vector<std::string>;
using Boxes = std::vector<std::string>;

// The limits are printed with six decimals, so the lower one, about 0.00008333, appears as
// 0.000083. Both texts hold for the pump named above; a test that changes the pump writes out its
// own.
const std::string maximumBox = "Maximum flow rate is 166.667000 ul./sec.";
const std::string minimumBox = "Minimum flow rate is 0.000083 ul./sec.";

// The tests work on two kinds of state: the window, opened anew, and the shared `screen`, which
// keeps the operator's entries after a window has closed. enterFlow(), choose() and press() act
// through the controls as an operator would and then pump the queue, so that posted messages have
// been handled before a test looks at the result.
class TestWindowTest : public WindowFixture {
  protected:
    // The entries are reset before the test and again after it, because they outlive the window: a
    // flow of 12.5 stored by one test would otherwise be the start value of the next window
    // opened.
    void SetUp() override {
        WindowFixture::SetUp();
        resetTestValues();
    }
    void TearDown() override {
        WindowFixture::TearDown();
        resetTestValues();
    }
    // The start values are 10 µL/min and 10 µL. The speeds expected below rest on them: 10 / 60 ×
    // 2432 = 405.33 microsteps per second, sent as 405.
    static void resetTestValues() {
        screen.testFlowValue = 10.0;
        screen.testFlowVolumeUnit = VolumeUnit::Microliter;
        screen.testFlowTimeUnit = TimeUnit::Minute;
        screen.testFixedVolume = 10.0;
        screen.testFixedVolumeUnit = VolumeUnit::Microliter;
    }

    // The new handle replaces the old one in `window`, so item() and lampColours() follow the
    // window opened last.
    ui::Handle openTest() { return window = open("DIALOGFLOWTEST", testWindowProc, windowRegistry.testWindow); }
    // Closing queues a stop line, SL=0. It is taken off the queue here, so that a later
    // takeLines() returns only what the test itself caused.
    void reopen() {
        ui::input::click(ui::dlgItem(window, ui::IDCANCEL));
        openTest();
        takeLines();
    }
    ui::Handle item(int id) const { return ui::dlgItem(window, id); }
    // The operator types into the flow field and moves on to another control.
    void enterFlow(const char* typed) {
        // The focus has to be in the field first: the flow is checked on leaving it, and otherwise
        // there would be nothing to leave. Moving to the Stop button only gives it the focus and
        // does not press it.
        ui::input::focusOn(item(testFlowField));
        ui::input::editText(item(testFlowField), typed);
        ui::input::focusOn(item(testStopButton));
        ui::headless::pumpMessages();
    }
    void choose(int list, int row) {
        ui::input::choose(item(list), row);
        ui::headless::pumpMessages();
    }
    void press(int button) {
        ui::input::click(item(button));
        ui::headless::pumpMessages();
    }
    // Reads the lamps from what was painted, one colour for each entry of testLampLeft, in its
    // order. The search does not stop at the first match, so the last painting of a rectangle
    // counts. A lamp that was not painted comes out as {0, 0, 0}.
    std::vector<ui::Color> lampColours() const {
        std::vector<ui::Color> colours;
        const auto painted = ui::headless::backing(window);
        for (int left : testLampLeft) {
            const ui::Rect lamp{left, testLampTop, left + testLampSize, testLampTop + testLampSize};
            ui::Color colour{0, 0, 0};
            for (const auto& p : painted)
                if (p.rect == lamp) colour = p.fill;
            colours.push_back(colour);
        }
        return colours;
    }

    // Keeps its value after the window has closed, which lets a test ask whether the old handle
    // still names a window.
    ui::Handle window = ui::nullHandle;
};

TEST_F(TestWindowTest, FirstOpeningShowsTheStartValues) {
    openTest();
    // The checks after this read through the handle, so a failed opening ends the test here.
    ASSERT_EQ(window, windowRegistry.testWindow.load());
    EXPECT_EQ(text(window, testFlowField), "  10");
    EXPECT_EQ(text(window, testFixedVolumeField), "  10");
    EXPECT_EQ(ui::itemText(item(testFlowVolumeUnitList), ui::curSel(item(testFlowVolumeUnitList))), "Microliter");
    EXPECT_EQ(ui::itemText(item(testFlowTimeUnitList), ui::curSel(item(testFlowTimeUnitList))), "Minute");
    EXPECT_EQ(ui::itemText(item(testFixedVolumeUnitList), ui::curSel(item(testFixedVolumeUnitList))), "Microliter");
    EXPECT_EQ(ui::itemCount(item(testFlowTimeUnitList)), 3);
    EXPECT_FALSE(ui::isChecked(item(testFixedVolumeEnable)));
    EXPECT_EQ(text(window, testSummaryText), "");
    // 10 µL/min is 10 / 60 µL/s. Opening the window is enough to set the flow in `core`; no button
    // has been pressed yet.
    EXPECT_EQ(core.currentFlowUlPerSec.load(), 0.16666666666666666);
}

// Speeds are truncated to whole microsteps per second: 405.33 gives SL=405, and aspirating only
// changes the sign. With a fixed volume the same speed goes out as VM, followed by the distance,
// 10 × 2432 = 24320, as MR.
TEST_F(TestWindowTest, ButtonsQueueTheMotionLines) {
    openTest();
    press(testDispenseButton);
    EXPECT_EQ(takeLines(), (Lines{"SL=405"}));
    press(testAspirateButton);
    EXPECT_EQ(takeLines(), (Lines{"SL=-405"}));
    press(testStopButton);
    EXPECT_EQ(takeLines(), (Lines{"SL=0"}));

    press(testFixedVolumeEnable);
    // The two lines expected next are those of a dispense after a forward move, so this is set by
    // hand and not left to what the aspiration above did.
    core.motionState.lastMoveForward = 1;
    press(testDispenseButton);
    EXPECT_EQ(takeLines(), (Lines{"VM=405", "MR=24320"}));

    // Closing also stops the pump and clears the registry entry, so that no handle to a closed
    // window stays behind there.
    press(ui::IDCANCEL);
    EXPECT_EQ(takeLines(), (Lines{"SL=0"}));
    EXPECT_FALSE(ui::isWindow(window));
    EXPECT_EQ(windowRegistry.testWindow.load(), ui::nullHandle);
    EXPECT_TRUE(takeBoxes().empty());
}

// A refused entry brings back the last accepted value with four decimals, hence 10.0000, while an
// accepted one stays as typed. In µL/s, 20000 / 60 = 333.3 is above the maximum and 0.004 / 60 =
// 0.0000667 below the minimum; "pump" reads as 0 and is below it too.
TEST_F(TestWindowTest, FlowFieldAcceptsOrRefusesWhenLeft) {
    struct Case {
        const char* typed;
        bool accepted;
        const char* fieldAfter;
        const char* box; // "" for none
    };
    const Case cases[] = {
        {"12.5", true, "12.5", ""},
        {"20000", false, "10.0000", "Maximum flow rate is 166.667000 ul./sec."},
        {"pump", false, "10.0000", "Minimum flow rate is 0.000083 ul./sec."},
        {"0.004", false, "10.0000", "Minimum flow rate is 0.000083 ul./sec."},
        // Beyond single precision: no flow a pump could reach.
        {"1e39", false, "10.0000", "Maximum flow rate is 166.667000 ul./sec."},
        {"-1e39", false, "10.0000", "Minimum flow rate is 0.000083 ul./sec."},
        {"10000", true, "10000", ""}, // 166.666... µL/s, just within
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        // The window opens from `screen`, so a value accepted in an earlier round, such as 12.5,
        // has to be replaced, or the refused cases would not fall back to 10.
        screen.testFlowValue = 10.0;
        openTest();
        enterFlow(c.typed);
        EXPECT_EQ(text(window, testFlowField), c.fieldAfter);
        // An accepted flow is kept in single precision, so the expected value is rounded the same
        // way.
        const double expectedValue = c.accepted ? roundToSingle(parseDouble(c.typed)) : 10.0;
        EXPECT_EQ(screen.testFlowValue, expectedValue);
        EXPECT_DOUBLE_EQ(core.currentFlowUlPerSec.load(), expectedValue / 60.0);
        // An empty text in the table stands for no box at all, not for a box without text; its
        // first character tells the two cases apart.
        EXPECT_EQ(takeBoxes(), *c.box ? Boxes{c.box} : Boxes{});
        ui::input::click(item(ui::IDCANCEL));
    }
}

TEST_F(TestWindowTest, TextChangesAloneDoNothingAndReopeningShowsTwoDecimals) {
    openTest();
    ui::input::focusOn(item(testFlowField));
    ui::input::editText(item(testFlowField), "12.5");
    ui::headless::pumpMessages();
    EXPECT_EQ(screen.testFlowValue, 10.0);
    // No pumping follows. The value has to be stored by the time focusOn() returns, not when the
    // queue is next emptied.
    ui::input::focusOn(item(testStopButton));
    EXPECT_EQ(screen.testFlowValue, 12.5);
    reopen();
    EXPECT_EQ(text(window, testFlowField), "12.50");
    EXPECT_DOUBLE_EQ(core.currentFlowUlPerSec.load(), 12.5 / 60.0);
}

// The volume list has nL, µL and mL in rows 0 to 2, the time list second, minute and hour. A
// refused unit puts back the row and the stored unit together, and the flow in `core` stays at the
// last accepted one.
TEST_F(TestWindowTest, UnitChangesAreCheckedAgainstTheLimits) {
    openTest();
    // 10 × 1000 / 60 = 166.6667 µL/s is just under the limit of 166.667, so no box appears.
    choose(testFlowVolumeUnitList, 2); // 10 mL/min
    EXPECT_EQ(core.currentFlowUlPerSec.load(), 166.66666666666666);
    EXPECT_EQ(screen.testFlowVolumeUnit, VolumeUnit::Milliliter);
    EXPECT_TRUE(takeBoxes().empty());

    // Back to µL first, since 11 mL/min would already be refused in the field. As 11 µL/min it is
    // accepted, and the refusal then has to come from the unit change: 11000 / 60 = 183.3 µL/s.
    choose(testFlowVolumeUnitList, 1);
    enterFlow("11");
    choose(testFlowVolumeUnitList, 2); // 11 mL/min
    EXPECT_EQ(ui::curSel(item(testFlowVolumeUnitList)), 1);
    EXPECT_EQ(screen.testFlowVolumeUnit, VolumeUnit::Microliter);
    EXPECT_EQ(takeBoxes(), Boxes{maximumBox});

    enterFlow("10");
    choose(testFlowVolumeUnitList, 0); // 10 nL/min
    EXPECT_DOUBLE_EQ(core.currentFlowUlPerSec.load(), 0.01 / 60.0);
    // 0.01 / 3600 = 0.0000028 µL/s is below the minimum, while the 0.01 / 60 = 0.000167 µL/s
    // before it was above.
    choose(testFlowTimeUnitList, 2); // 10 nL/h
    EXPECT_EQ(ui::curSel(item(testFlowTimeUnitList)), 1);
    EXPECT_EQ(screen.testFlowTimeUnit, TimeUnit::Minute);
    EXPECT_DOUBLE_EQ(core.currentFlowUlPerSec.load(), 0.01 / 60.0);
    EXPECT_EQ(takeBoxes(), Boxes{minimumBox});
}

// After reopening, the field shows two decimals, so 0.001 appears as 0.00. Entering and leaving it
// without typing checks the text shown and not the stored value: 0 is refused, and the stored
// value, still untouched, comes back with four decimals.
TEST_F(TestWindowTest, SmallFlowShownRoundedIsRefusedWhenLeftUnchanged) {
    openTest();
    // The unit comes before the number: 0.001 µL/min is 0.0000167 µL/s and would be refused, while
    // 0.001 mL/min is 0.0167 µL/s and passes.
    choose(testFlowVolumeUnitList, 2);
    enterFlow("0.001");
    choose(testFlowTimeUnitList, 0); // 0.001 mL/s = 1 µL/s
    // 0.001 has no exact form in single precision, so an exact comparison needs the rounded value
    // times 1000 and not 1.
    EXPECT_EQ(core.currentFlowUlPerSec.load(), roundToSingle(0.001) * 1000.0);
    reopen();
    EXPECT_EQ(text(window, testFlowField), "0.00");
    ui::input::focusOn(item(testFlowField));
    ui::input::focusOn(item(testStopButton));
    ui::headless::pumpMessages();
    EXPECT_EQ(text(window, testFlowField), "0.0010");
    EXPECT_EQ(screen.testFlowValue, roundToSingle(0.001));
    EXPECT_EQ(takeBoxes(), Boxes{minimumBox});
}

// A press can come to nothing in two ways: the speed truncates to 0, which happens silently, or
// the flow is beyond the limit of the pump now set, which brings a box. In the first case not even
// SL=0 is queued.
TEST_F(TestWindowTest, DirectionButtonsIssueNothingTheyCannot) {
    openTest();
    // 0.81 microsteps per second truncates to no speed at all.
    enterFlow("0.02");
    // The field accepts this flow, as 0.02 / 60 = 0.000333 µL/s is above the minimum. Only the
    // speed, 0.000333 × 2432 = 0.81, becomes 0.
    EXPECT_TRUE(takeBoxes().empty());
    press(testDispenseButton);
    EXPECT_TRUE(takeLines().empty());
    EXPECT_EQ(core.motionState.pumpMoving.load(), 0);

    // Setup chose a smaller pump since the flow was accepted.
    enterFlow("6000"); // 100 µL/s
    // The pump changes behind the open window and the flow field is not left again, so the press
    // itself has to check 100 µL/s against the new limit of 6.667. Each of the two buttons shows
    // its own box.
    core.pumpSettings.pumpSize = 0;
    recalibrate(0);
    press(testDispenseButton);
    press(testAspirateButton);
    EXPECT_TRUE(takeLines().empty());
    EXPECT_EQ(takeBoxes(), (Boxes{"Maximum flow rate is 6.667000 ul./sec.", "Maximum flow rate is 6.667000 ul./sec."}));
}

// Unlike the flow, the volume is stored at each change of the text, without the field being left
// and without a limit: -3 goes in as it is. Letters read as 0, and a number beyond single
// precision leaves the earlier 10.
TEST_F(TestWindowTest, FixedVolumeFieldStoresEveryChange) {
    struct Case {
        const char* typed;
        double stored;
    };
    const Case cases[] = {
        {"2.345", roundToSingle(2.345)},
        {"abc", 0.0},
        {"-3", -3.0},
        {"1e39", 10.0}, // beyond single precision: nothing stored
        {"inf", 10.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        screen.testFixedVolume = 10.0;
        openTest();
        ui::input::editText(item(testFixedVolumeField), c.typed);
        EXPECT_EQ(screen.testFixedVolume, c.stored);
        ui::input::click(item(ui::IDCANCEL));
    }
    // Reopening rounds what was typed to the two decimals shown.
    screen.testFixedVolume = roundToSingle(2.345);
    openTest();
    // The windows closed in the loop queued stop lines, which are dropped here so that they do not
    // mix with the move checked below.
    takeLines();
    // In single precision 2.345 is about 2.34500003, so it rounds up to 2.35. Filling the field
    // counts as a change of its text, so the stored value becomes 2.35 as well.
    EXPECT_EQ(text(window, testFixedVolumeField), "2.35");
    EXPECT_EQ(screen.testFixedVolume, roundToSingle(2.35));

    // The unit is stored unchecked and used for the move.
    choose(testFixedVolumeUnitList, 0); // 2.35 nL
    EXPECT_EQ(screen.testFixedVolumeUnit, VolumeUnit::Nanoliter);
    press(testFixedVolumeEnable);
    core.motionState.lastMoveForward = 1;
    press(testDispenseButton);
    // 2.35 nL is 0.00235 µL, and 0.00235 × 2432 = 5.7 is truncated to 5 microsteps.
    EXPECT_EQ(takeLines(), (Lines{"VM=405", "MR=5"}));
    // Nothing to move: a volume of 0 issues nothing.
    ui::input::editText(item(testFixedVolumeField), "0");
    press(testDispenseButton);
    EXPECT_TRUE(takeLines().empty());
}

// A decimal comma is the point; trailing characters are left unread, and the
// line under the field says what was read, so what is dosed is on the screen.
TEST_F(TestWindowTest, TypedNumbersAreReadAsTheLineUnderTheFieldSays) {
    // readAs is empty where the typed text, spaces aside, is the number itself or where nothing
    // was typed; otherwise it gives the number used and its unit.
    struct Case {
        int field;
        const char* typed;
        double value;
        const char* readAs;
    };
    const Case cases[] = {
        {testFlowField, "12.5", 12.5, ""},
        {testFlowField, " 12.5 ", 12.5, ""},
        {testFlowField, "12,5", 12.5, "read as 12.5 µL/min"},
        {testFlowField, "10u", 10.0, "read as 10 µL/min"},
        {testFlowField, "1.5,2", 1.5, "read as 1.5 µL/min"},
        {testFixedVolumeField, "1,5", 1.5, "read as 1.5 µL"},
        {testFixedVolumeField, "2,25 µl", 2.25, "read as 2.25 µL"},
        {testFixedVolumeField, "x", 0.0, "read as 0 µL"},
        {testFixedVolumeField, "", 0.0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        openTest();
        const bool flow = c.field == testFlowField;
        // The flow is read only when its field is left, so it needs the whole visit; for the
        // volume the change of text is enough.
        if (flow) enterFlow(c.typed);
        else ui::input::editText(item(c.field), c.typed);
        EXPECT_EQ(flow ? screen.testFlowValue : screen.testFixedVolume, roundToSingle(c.value));
        EXPECT_EQ(text(window, flow ? testFlowReadAs : testFixedVolumeReadAs), c.readAs);
        ui::input::click(item(ui::IDCANCEL));
    }
    // The count sent is the one of the number on the screen: 1.5 µL at 2432 steps/µL.
    screen.testFlowValue = 10.0;
    // The last flow case left 1.5 in `screen`. With 10 put back, the speed is 405 again.
    openTest();
    takeLines();
    ui::input::editText(item(testFixedVolumeField), "1,5");
    press(testFixedVolumeEnable);
    core.motionState.lastMoveForward = 1;
    press(testDispenseButton);
    // 1.5 × 2432 = 3648. Had reading stopped at the comma, 2432 would have been sent.
    EXPECT_EQ(takeLines(), (Lines{"VM=405", "MR=3648"}));
    // Another unit is named on the line at once.
    choose(testFixedVolumeUnitList, 2);
    EXPECT_EQ(text(window, testFixedVolumeReadAs), "read as 1.5 mL");
}

// The first start, with no pump port chosen: the state line says how to get going.
TEST_F(TestWindowTest, WithoutAPumpPortTheStateLineSaysHowToGetGoing) {
    // Set before the opening, so the very first text has to be right. An index of -1 means that no
    // port is chosen, as opposed to a chosen port that is not open.
    core.pump.handle = port::nullHandle;
    core.pump.portIndex = -1;
    openTest();
    EXPECT_EQ(text(window, testPumpStateText), "Pump: no port: choose one in Setup, or start dosel-sim (Quick start)");
}

// States 2 and 5 light the same lamp and 0 lights none. State 4 lights Ready here because the pump
// has a port handle; the next test takes it away.
TEST_F(TestWindowTest, LampsFollowTheLampStateAndKeepTheirLookWhileWashing) {
    openTest();
    const ui::Color on = lampLit, off = lampUnlit;
    struct Case {
        int state;
        std::vector<ui::Color> lamps; // Ready, Dispensing, Aspirating, Wait
    };
    const Case cases[] = {
        {0, {off, off, off, off}}, {4, {on, off, off, off}}, {2, {off, on, off, off}},
        {5, {off, on, off, off}},  {1, {off, off, on, off}}, {3, {off, off, off, on}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.state);
        // The state is set before the message is posted, because the lamps are painted from it
        // when the queue is pumped.
        core.lampState = c.state;
        msg::postUser(window, msg::repaintLamps);
        ui::headless::pumpMessages();
        EXPECT_EQ(lampColours(), c.lamps);
    }
}

// Ready is lit only beside a pump a wire leads to; the valve's line says
// whether one leads to the valve, and both follow the port as it opens.
TEST_F(TestWindowTest, NoLampIsLitWithoutAPumpPortAndTheValveHasALineOfItsOwn) {
    const ui::Color on = lampLit, off = lampUnlit;
    core.pump.handle = port::nullHandle;
    // Port indexes count from 0 and the names shown from 1, so 48 appears as COM49.
    core.pump.portIndex = 48;
    core.valve.portIndex = -1;
    core.lampState = static_cast<int>(LampState::Ready);
    openTest();
    msg::postUser(window, msg::repaintLamps);
    ui::headless::pumpMessages();
    EXPECT_EQ(lampColours(), (std::vector<ui::Color>{off, off, off, off}));
    EXPECT_EQ(text(window, testPumpStateText), "Pump: not connected (COM49)");
    EXPECT_EQ(text(window, testValveStateText), "Valve: not connected (no port chosen)");

    // One descriptor stands in for both ports, as the test needs only that the pump and the valve
    // each have a handle.
    core.pump.handle = fds[1];
    core.valve.portIndex = 49;
    core.valve.handle = fds[1];
    msg::postUser(window, msg::repaintLamps);
    ui::headless::pumpMessages();
    // Ready is lit although the pump is not initialised: the lamp goes by the handle and the lamp
    // state, and the text beside it names the step still to be done.
    EXPECT_EQ(lampColours(), (std::vector<ui::Color>{on, off, off, off}));
    EXPECT_EQ(text(window, testPumpStateText), "Pump: not initialised (COM49): choose Utility > Initialize Pump");
    EXPECT_EQ(text(window, testValveStateText), "Valve: ready (COM50)");

    core.pump.handle = port::nullHandle;
    msg::postUser(window, msg::repaintLamps);
    ui::headless::pumpMessages();
    EXPECT_EQ(lampColours(), (std::vector<ui::Color>{off, off, off, off})) << "the lamp goes out with the port";
}

// Rebuilding the summary does not touch the window, whose text stays empty until showSummary is
// handled. The expected text is fetched and not written out, so it must first be seen to hold
// something, or the last comparison could pass with nothing shown.
TEST_F(TestWindowTest, SummaryLineArrivesWithItsMessage) {
    openTest();
    rebuildSettingsSummary();
    std::array<char, settingsSummarySize> expected{};
    copySettingsSummary(expected.data(), settingsSummarySize);
    ASSERT_NE(expected[0], '\0');
    EXPECT_EQ(text(window, testSummaryText), "");
    msg::postUser(window, msg::showSummary);
    ui::headless::pumpMessages();
    EXPECT_EQ(text(window, testSummaryText), expected.data());
}

// There is no fixture here, so the test starts and stops the window layer itself. A flow too high
// names the maximum; 0 and NaN both name the minimum.
TEST(FlowLimitMessage, NamesTheLimitsOfEveryPump) {
    struct Case {
        int size, gearbox;
        const char* maximum;
        const char* minimum;
    };
    const Case cases[] = {
        {0, 0, "6.667000", "0.000003"},   {1, 0, "166.667000", "0.000083"}, {2, 1, "583.334000", "0.000417"},
        {2, 3, "833.334000", "0.000417"}, {3, 0, "833.334000", "0.000042"},
    };
    ui::initialise();
    for (const Case& c : cases) {
        // Puts size and gearbox into one number: 23 is size 2 on gearbox 3.
        SCOPED_TRACE(c.size * 10 + c.gearbox);
        core.pumpSettings.pumpSize = c.size;
        core.pumpSettings.gearbox = c.gearbox;
        recalibrate(0);
        // Emptied for each pump, since the count of three and the indexes below refer to this
        // round alone.
        ui::headless::clearShownBoxes();
        showFlowLimitMessage(1e9);
        showFlowLimitMessage(0.0);
        showFlowLimitMessage(std::nan(""));
        const auto boxes = ui::headless::shownBoxes();
        ASSERT_EQ(boxes.size(), 3u);
        EXPECT_EQ(boxes[0].text, std::string("Maximum flow rate is ") + c.maximum + " ul./sec.");
        EXPECT_EQ(boxes[1].text, std::string("Minimum flow rate is ") + c.minimum + " ul./sec.");
        EXPECT_EQ(boxes[2].text, boxes[1].text);
        EXPECT_EQ(boxes[0].caption, "fyi");
    }
    // `core` is shared with the other tests, and the loop ends on size 3, so the pump they count
    // on is put back.
    core.pumpSettings.pumpSize = 1;
    core.pumpSettings.gearbox = 0;
    recalibrate(0);
    ui::shutdown();
    ui::headless::reset();
}

} // namespace
