/*
 * Drives the method window through the headless UI as an operator would: a test fills the shared
 * method table, opens the window, clicks, types or chooses in its controls, and then compares the
 * table, the mode, the status texts, the boxes and the messages sent to the main window. Window
 * and table share core, with core.currentStep naming the zero-based row that is current, or -1 for
 * none. Posted messages take effect only when the queue is pumped, so the helpers pump before they
 * return. Two tests at the start check the text of a list line without opening a window.
 */
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "command/commands.h"
#include "core/core.h"
#include "method/method_list_line.h"
#include "support/method_window_fixture.h"
#include "windows/screen_state.h"

namespace {

using namespace method_test;

// Adds the two ways of opening the window and short forms for operating its controls. Lines and
// rows are zero-based here, while the row numbers shown to the operator start at 1.
class MethodWindowTest : public MethodWindowFixture {
  protected:
    // A saved method of `rows` rows, opened short and Idle.
    void openSaved(int rows, const char* title = "run.pmf") {
        // The title and the step count must be in place before the window opens, because it takes
        // its texts, its number of lines and its starting mode from what it finds then.
        setTitle(title);
        core.methodTable.stepCount.store(rows);
        openWindow();
    }
    // A new method, opened straight into Edit mode.
    void openNew() { openWindow(); }
    std::string text(int id) const { return ui::windowText(item(id)); }
    std::string line(int index) const { return ui::itemText(item(methodctl::stepList), index); }
    int selectedLine() const { return ui::curSel(item(methodctl::stepList)); }
    // Pumping after the edit lets whatever the control's change has posted reach the row before
    // the test reads it.
    void edit(int id, const char* value) {
        ui::input::editText(item(id), value);
        ui::headless::pumpMessages();
    }
    void choose(int id, int index) {
        ui::input::choose(item(id), index);
        ui::headless::pumpMessages();
    }
    // Makes a row current without a button or the list. The row number is stored before the
    // message is served, because the refresh shows whichever row is current at that moment.
    void show(int row) {
        core.currentStep.store(row);
        msg::postUser(window, msg::refreshEditPanel);
        ui::headless::pumpMessages();
    }
    // The answer is captured by value because the responder is called after this function has
    // returned.
    void answerBoxes(int answer) {
        ui::headless::setBoxResponder([answer](const ui::headless::ShownBox&) { return answer; });
    }
    std::vector<ui::headless::ShownBox> boxes() const { return ui::headless::shownBoxes(); }
};

// Numbers are right-aligned: amounts end in column 23, rates in 38 and waits in 53, so "10.0000"
// starts at 17 and "1.5000" at 18. A wait of 0 and an event that does not gate stay blank.
// Position 2 of a two-position valve reads B and has no direction text, and a multi-position row
// with position 0 shows neither position nor direction.
TEST(MethodListLine, ColumnsOfEachKindOfRow) {
    // These tests run without the fixture, so they empty the shared rows themselves, both before
    // and after.
    core.methodTable.rows = {};
    setRow(0, "Aspirate", "10.0000", "100", "5", "true");
    setRow(1, "Multi Valve", "3", "CW", "12", "false");
    setRow(2, "2 Pos.Valve", "2", "Short", "0", "yes");
    setRow(3, "multi valve", "0", "", "0", "false");
    setRow(9, "Dispense", "1.5000", "60", "0", "false");
    // One piece of text and the zero-based column in which it starts.
    struct Placed {
        int column;
        const char* text;
    };
    struct Case {
        int row;
        std::vector<Placed> expected;
    };
    const Case cases[] = {
        {0, {{0, " 1"}, {5, "Aspirate"}, {17, "10.0000"}, {36, "100"}, {53, "5"}, {65, "Yes"}}},
        {1, {{0, " 2"}, {5, "Multi Valve"}, {19, "pos.="}, {25, "3"}, {32, "dir.="}, {38, "CW"}, {52, "12"}}},
        {2, {{0, " 3"}, {5, "2 Pos.Valve"}, {19, "pos.="}, {25, "B"}, {65, "Yes"}}},
        {3, {{0, " 4"}, {5, "multi valve"}}},
        {9, {{0, "10"}, {5, "Dispense"}, {18, "1.5000"}, {37, "60"}}},
        {50, {{0, "51"}}},
    };
    for (const Case& c : cases) {
        // The expected line starts as 119 blanks with the pieces laid over it, so stray text in
        // any other column fails the comparison too.
        std::string expected(119, ' ');
        for (const Placed& p : c.expected) expected.replace(static_cast<std::size_t>(p.column), std::strlen(p.text), p.text);
        EXPECT_EQ(std::string(formatMethodRow(core.methodTable, c.row).data()), expected) << c.row;
    }
    core.methodTable.rows = {};
}

TEST(MethodListLine, LongFieldsOverwriteTheirNeighboursWithinTheLine) {
    core.methodTable.rows = {};
    // Each field has the full 19 characters. Right-aligned, the amount covers columns 5 to 23, the
    // rate 20 to 38 and the wait 35 to 53. The amount therefore hides the whole action, and only
    // its own first 15 digits remain in front of the rate.
    setRow(98, "Aspirate1234567890X", "1234567890123456789", "1234567890123456789", "1234567890123456789", "t");
    const std::string line = formatMethodRow(core.methodTable, 98).data();
    EXPECT_EQ(line.size(), 119u);
    EXPECT_EQ(line.substr(0, 5), "99   ");
    // The amount ends in column 23, the rate in 38 and the wait in 53: each
    // later text covers the start of the one before.
    EXPECT_EQ(line.substr(4, 16), " 123456789012345");
    EXPECT_EQ(line.substr(20, 15), "123456789012345");
    // The wait is the last of the three numbers to be written, so all its digits survive, followed
    // by a blank in column 54.
    EXPECT_EQ(line.substr(35, 20), "1234567890123456789 ");
    EXPECT_EQ(line.substr(65, 3), "Yes");
    core.methodTable.rows = {};
}

// The name drops the ".pmf" that the window's title keeps. Opening a saved method leaves no row
// current, and the main window is asked to measure the window but not to make it tall.
TEST_F(MethodWindowTest, OpeningASavedMethodIsShortAndIdle) {
    setRow(0, "Aspirate", "10.0000", "100", "0", "false");
    setRow(1, "Dispense", "10.0000", "100", "0", "false");
    setRow(2, "Multi Valve", "3", "CW", "5", "false");
    openSaved(3);
    EXPECT_EQ(ui::windowText(window), "run.pmf");
    EXPECT_EQ(text(methodctl::name), "Method: run");
    EXPECT_EQ(text(methodctl::status), "Status: Idle");
    EXPECT_EQ(ui::itemCount(item(methodctl::stepList)), 3);
    EXPECT_EQ(selectedLine(), -1);
    EXPECT_EQ(core.currentStep.load(), -1);
    EXPECT_EQ(mainGot(ui::WM_USER, msg::measureMethodWindow), 1);
    EXPECT_EQ(mainGot(ui::WM_USER, msg::methodWindowTall), 0);
    // Columns are set with blanks, so the list and its heads line up only in a font whose
    // characters all have the same width.
    EXPECT_TRUE(ui::hasFixedPitchFont(item(methodctl::stepList)));
    EXPECT_TRUE(ui::hasFixedPitchFont(item(methodctl::columnHeads)));
    EXPECT_TRUE(ui::hasFixedPitchFont(item(methodctl::rowNumber)));
    EXPECT_FALSE(ui::isChecked(item(methodctl::repeat)));
}

// Edit mode works on the full table: the count rises to 99 and the list gets a line for each row,
// empty or not. The first row is current at once, and the method already counts as modified
// although nothing has been typed.
TEST_F(MethodWindowTest, ANewMethodOpensInEditModeWithAllRows) {
    openNew();
    EXPECT_EQ(ui::windowText(window), "");
    EXPECT_EQ(text(methodctl::name), "Method: ");
    EXPECT_EQ(text(methodctl::status), "Status: Editing");
    EXPECT_EQ(mainGot(ui::WM_USER, msg::methodWindowTall), 1);
    ASSERT_EQ(ui::itemCount(item(methodctl::stepList)), 99);
    EXPECT_EQ(core.methodTable.stepCount.load(), 99);
    EXPECT_EQ(line(0).substr(0, 2), " 1");
    EXPECT_EQ(line(98).substr(0, 2), "99");
    EXPECT_EQ(core.currentStep.load(), 0);
    EXPECT_EQ(selectedLine(), 0);
    EXPECT_EQ(text(methodctl::rowNumber), "1");
    EXPECT_EQ(core.methodModified.load(), 1);
}

// Showing a row is not read-only. Its values go into the panel and are then encoded back into the
// table, so "2.5" becomes "2.5000" just by being looked at.
TEST_F(MethodWindowTest, ShowingARowWritesItsShownValuesBack) {
    setRow(0, "Dispense", "2.5", "123", "7", "true");
    setRow(1, "Multi Valve", "4", "CCW", "3", "false");
    openSaved(2);
    click(methodctl::edit);
    EXPECT_EQ(text(methodctl::volume), "2.5000");
    EXPECT_EQ(text(methodctl::rate), "123");
    EXPECT_EQ(text(methodctl::wait), "7");
    EXPECT_TRUE(ui::isChecked(item(methodctl::dispense)));
    EXPECT_TRUE(ui::isChecked(item(methodctl::eventGate)));
    EXPECT_EQ(rowText(0), "Dispense|2.5000|123|7|true");

    show(1);
    EXPECT_TRUE(ui::isChecked(item(methodctl::multiPosition)));
    EXPECT_FALSE(ui::isChecked(item(methodctl::dispense)));
    EXPECT_EQ(ui::itemCount(item(methodctl::position)), 16);
    // List indexes start at 0 and positions at 1, so position 4 is index 3. The directions are
    // listed as Short, CW and CCW, which puts CCW at index 2.
    EXPECT_EQ(ui::curSel(item(methodctl::position)), 3);
    EXPECT_EQ(ui::curSel(item(methodctl::direction)), 2);
    EXPECT_EQ(text(methodctl::volume), "2.5000") << "a valve row leaves the pump fields as they were";
    EXPECT_EQ(rowText(1), "Multi Valve|4|CCW|3|false");
    EXPECT_EQ(selectedLine(), 1);

    // The CW in this row does not survive being shown: a two-position valve offers a single
    // direction, and Short is written back.
    setRow(3, "2 Pos.Valve", "2", "CW", "0", "false");
    show(3);
    EXPECT_TRUE(ui::isChecked(item(methodctl::twoPosition)));
    EXPECT_EQ(ui::itemText(item(methodctl::position), 1), "B");
    EXPECT_EQ(ui::curSel(item(methodctl::position)), 1);
    EXPECT_EQ(ui::itemCount(item(methodctl::direction)), 1);
    EXPECT_EQ(rowText(3), "2 Pos.Valve|2|Short|0|false");
    // Row 3 is emptied again so that End Edit finds just the two original steps to keep.
    setRow(3, "", "", "", "", "");

    show(2); // an empty row
    EXPECT_EQ(text(methodctl::volume), "");
    EXPECT_EQ(ui::itemCount(item(methodctl::position)), 0);
    EXPECT_FALSE(ui::isChecked(item(methodctl::multiPosition)));
    // An empty row that has been shown now holds zeros in place of empty texts. It is still not
    // runnable, so End Edit removes it like an untouched one.
    EXPECT_EQ(rowText(2), "|0.0000|0|0|false");
    EXPECT_EQ(line(2).substr(0, 39), " 3                0.0000              0");

    click(methodctl::endEdit);
    EXPECT_EQ(core.methodTable.stepCount.load(), 2) << "End Edit removes the empty row";
    EXPECT_EQ(ui::itemCount(item(methodctl::stepList)), 2);
    EXPECT_EQ(text(methodctl::status), "Status: Idle");
    // Leaving Edit mode asks the main window to make the window short again and leaves no row
    // current.
    EXPECT_EQ(mainGot(ui::WM_USER, msg::methodWindowShort), 1);
    EXPECT_EQ(core.currentStep.load(), -1);
}

// The cases form one sequence on row 0, each starting from the row the previous one left, so their
// order matters.
TEST_F(MethodWindowTest, PanelControlsChangeTheCurrentRow) {
    // The rate of 90 typed below has to lie under the calibrated limit, or the window would
    // replace it.
    ASSERT_GT(calibration().maxFlowUlPerMin, 100.0);
    openNew();
    enum class Act { Click, Edit, Choose, Show };
    // A case fills in only what its act uses. For Show, id is the row to show and not a control.
    struct Case {
        const char* what;
        Act act;
        int id;
        const char* text;
        int index;
        std::string row;
    };
    // Wait and event gate survive each change of kind. Choosing a valve kind starts again at
    // position 1 and Short, even when that kind was already chosen. The volume and rate are
    // remembered behind the valve row, so Dispense brings back 12.5 and 90. Once the valve row has
    // been shown again they are gone, and Aspirate starts from zero.
    const Case cases[] = {
        {"Aspirate", Act::Click, methodctl::aspirate, "", 0, "Aspirate|0.0000|0|0|false"},
        {"volume", Act::Edit, methodctl::volume, "12.5", 0, "Aspirate|12.5000|0|0|false"},
        {"rate", Act::Edit, methodctl::rate, "90", 0, "Aspirate|12.5000|90|0|false"},
        {"wait", Act::Edit, methodctl::wait, "4", 0, "Aspirate|12.5000|90|4|false"},
        {"event", Act::Click, methodctl::eventGate, "", 0, "Aspirate|12.5000|90|4|true"},
        {"Wash", Act::Click, methodctl::wash, "", 0, "Wash|12.5000|90|4|true"},
        {"Multi-Pos.", Act::Click, methodctl::multiPosition, "", 0, "Multi Valve|1|Short|4|true"},
        {"position", Act::Choose, methodctl::position, "", 6, "Multi Valve|7|Short|4|true"},
        {"direction", Act::Choose, methodctl::direction, "", 1, "Multi Valve|7|CW|4|true"},
        {"Multi-Pos. again", Act::Click, methodctl::multiPosition, "", 0, "Multi Valve|1|Short|4|true"},
        {"2-Pos.", Act::Click, methodctl::twoPosition, "", 0, "2 Pos.Valve|1|Short|4|true"},
        {"position B", Act::Choose, methodctl::position, "", 1, "2 Pos.Valve|2|Short|4|true"},
        {"Dispense keeps the volume", Act::Click, methodctl::dispense, "", 0, "Dispense|12.5000|90|4|true"},
        {"Multi-Pos. once more", Act::Click, methodctl::multiPosition, "", 0, "Multi Valve|1|Short|4|true"},
        {"shown again", Act::Show, 0, "", 0, "Multi Valve|1|Short|4|true"},
        {"a shown valve row has no volume", Act::Click, methodctl::aspirate, "", 0, "Aspirate|0.0000|0|4|true"},
    };
    for (const Case& c : cases) {
        switch (c.act) {
        case Act::Click: click(c.id); break;
        case Act::Edit: edit(c.id, c.text); break;
        case Act::Choose: choose(c.id, c.index); break;
        case Act::Show: show(c.id); break;
        }
        EXPECT_EQ(rowText(0), c.row) << c.what;
        // The list line must follow the table after every single change, not only when the row is
        // next shown.
        EXPECT_EQ(line(0), std::string(formatMethodRow(core.methodTable, 0).data())) << c.what;
    }
}

// A comma counts as the decimal point, and reading stops where the number ends. The note beside
// the field appears only when the text was not a plain number, so "12.5" leaves it empty.
TEST_F(MethodWindowTest, AVolumeWithADecimalCommaOrTrailingTextIsReadAsTheLineSays) {
    openNew();
    click(methodctl::dispense);
    const struct {
        const char* typed;
        const char* row;
        const char* readAs;
    } cases[] = {
        {"2,5", "Dispense|2.5000|0|0|false", "read as 2.5 µL"},
        {"7 ul", "Dispense|7.0000|0|0|false", "read as 7 µL"},
        {"12.5", "Dispense|12.5000|0|0|false", ""},
    };
    for (const auto& c : cases) {
        edit(methodctl::volume, c.typed);
        EXPECT_EQ(rowText(0), c.row) << c.typed;
        EXPECT_EQ(text(methodctl::volumeReadAs), c.readAs) << c.typed;
    }
    // Showing the row again shows what it holds, with nothing left to explain.
    edit(methodctl::volume, "3,75");
    // Showing the row replaces the typed "3,75" by the value the row holds, and the note goes with
    // it.
    show(0);
    EXPECT_EQ(text(methodctl::volume), "3.7500");
    EXPECT_EQ(text(methodctl::volumeReadAs), "");
}

// The limit comes from the calibration, so the test computes the expected text instead of fixing a
// number. Both the field on screen and the stored row must take the limit.
TEST_F(MethodWindowTest, ARateAboveTheLimitBecomesTheLimit) {
    const double limit = calibration().maxFlowUlPerMin;
    // The rate field takes digits only, so the limit loses its decimals; a limit of 1234.9 would
    // be shown as 1234.
    const std::string whole = std::to_string(static_cast<long long>(limit));
    openNew();
    click(methodctl::dispense);
    edit(methodctl::rate, "99999999");
    EXPECT_EQ(text(methodctl::rate), whole);
    EXPECT_EQ(std::string(fieldText(core.methodTable.rows[0].rate)), whole);
}

// Two saved rows grow to the full 99 on Edit, which gives the row buttons empty rows to move
// through and to shift into.
TEST_F(MethodWindowTest, RowButtonsMoveInsertDuplicateAndDelete) {
    setRow(0, "Aspirate", "1.0000", "60", "0", "false");
    setRow(1, "Dispense", "2.0000", "60", "0", "false");
    openSaved(2);
    click(methodctl::edit);
    click(methodctl::up);
    EXPECT_EQ(core.currentStep.load(), 0) << "no row above the first";
    click(methodctl::down);
    EXPECT_EQ(core.currentStep.load(), 1);
    EXPECT_EQ(text(methodctl::rowNumber), "2");

    // The copy goes below the current row, which stays current.
    click(methodctl::duplicate);
    EXPECT_EQ(rowText(1), rowText(2));
    EXPECT_EQ(core.currentStep.load(), 1);
    // The new row takes index 1 and pushes the Dispense row down to 2; deleting it below brings
    // that row back up to 1.
    click(methodctl::insert);
    EXPECT_EQ(std::string(fieldText(core.methodTable.rows[2].action)), "Dispense");
    EXPECT_EQ(rowText(1), "|0.0000|0|0|false") << "the new row is current and shown";
    click(methodctl::remove);
    EXPECT_EQ(std::string(fieldText(core.methodTable.rows[1].action)), "Dispense");
    // Inserting and deleting shift texts within a list of fixed length, so the number of lines
    // stays at 99.
    EXPECT_EQ(ui::itemCount(item(methodctl::stepList)), 99);

    // At most 98 steps lead to the last row, so the remaining clicks must leave it current instead
    // of running past the table.
    for (int i = 0; i < 120; ++i) ui::input::click(item(methodctl::down));
    ui::headless::pumpMessages();
    EXPECT_EQ(core.currentStep.load(), 98);

    // In Edit mode a click on a list line makes that row current, just as Up and Down do.
    ui::input::choose(item(methodctl::stepList), 5);
    ui::headless::pumpMessages();
    EXPECT_EQ(core.currentStep.load(), 5);
    EXPECT_EQ(text(methodctl::rowNumber), "6");
}

// The list control does select the clicked line, and the window then takes the selection back,
// because outside Edit mode the selection belongs to the run. The panel's controls and the row
// buttons must leave the table as it is.
TEST_F(MethodWindowTest, OutsideEditModeTheOperatorCannotMoveTheSelectionOrTheRows) {
    setRow(0, "Aspirate", "1.0000", "60", "0", "false");
    setRow(1, "Dispense", "2.0000", "60", "0", "false");
    openSaved(2);
    ui::input::choose(item(methodctl::stepList), 1);
    ui::headless::pumpMessages();
    EXPECT_EQ(selectedLine(), -1);

    const std::string before = rowText(0) + rowText(1);
    click(methodctl::wash);
    edit(methodctl::volume, "9");
    click(methodctl::remove);
    // End Edit compacts the table when it does act; in Idle it must change neither the rows nor
    // the count nor the mode.
    click(methodctl::endEdit);
    EXPECT_EQ(rowText(0) + rowText(1), before);
    EXPECT_EQ(core.methodTable.stepCount.load(), 2);
    EXPECT_EQ(currentMethodMode(), MethodMode::Idle);
}

// These buttons are ignored silently in Edit mode. This differs from a running method, where Edit
// is answered with a box.
TEST_F(MethodWindowTest, EditModeIgnoresRunResetEventAndEdit) {
    openNew();
    for (int id : {methodctl::run, methodctl::reset, methodctl::event, methodctl::edit}) click(id);
    EXPECT_EQ(currentMethodMode(), MethodMode::Editing);
    EXPECT_EQ(core.currentStep.load(), 0);
    EXPECT_TRUE(boxes().empty());
}

// Edit is refused with a text of its own, while Escape and the title bar's close box share
// another. The boxes are recorded in the order of the attempts, so index 0 belongs to Edit and 1
// and 2 to the two ways of closing.
TEST_F(MethodWindowTest, ARunningMethodRefusesEditAndClose) {
    setRow(0, "Aspirate", "1.0000", "60", "0", "false");
    openSaved(1);
    click(methodctl::run);
    click(methodctl::edit);
    ui::input::keyDown(ui::VK_ESCAPE);
    ui::headless::pumpMessages();
    ui::input::closeBox(window);
    ui::headless::pumpMessages();
    const auto shown = boxes();
    ASSERT_EQ(shown.size(), 3u);
    EXPECT_EQ(shown[0].text, "Please click on Reset before editing");
    EXPECT_EQ(shown[0].caption, "fyi");
    for (int i : {1, 2}) {
        EXPECT_EQ(shown[static_cast<std::size_t>(i)].text, "Please reset the running method first");
        EXPECT_EQ(shown[static_cast<std::size_t>(i)].caption, "!");
    }
    EXPECT_TRUE(ui::isWindow(window));
    EXPECT_EQ(currentMethodMode(), MethodMode::Active);
}

// A pause from any caller is the run's own: the window says so and what to
// press, no row starts, and Run goes on from there.
TEST_F(MethodWindowTest, APausedRunSaysSoAndRunGoesOn) {
    setRow(0, "Multi Valve", "3", "CW", "0", "false");
    openSaved(1);
    // With no run in progress there is nothing to hold, so the pause is refused and does not carry
    // over to the Run that follows.
    EXPECT_EQ(cmd::pauseMethod().code, cmd::code::notRunning);
    click(methodctl::run);
    ASSERT_TRUE(cmd::pauseMethod().done());
    // The pause comes from a direct call and not from a click helper, so the queue is pumped here
    // before the status line is read.
    ui::headless::pumpMessages();
    EXPECT_EQ(text(methodctl::status), "Status: paused: press Run to go on");
    EXPECT_EQ(core.methodHeld.load(), 1);
    // A second pause is reported as already paused and does not act as a toggle.
    EXPECT_EQ(cmd::pauseMethod().code, cmd::code::methodPaused);
    // On a paused run, Run only lifts the hold. The mode is Active throughout, so the run goes on
    // and does not start afresh.
    click(methodctl::run);
    EXPECT_EQ(core.methodHeld.load(), 0);
    EXPECT_EQ(text(methodctl::status), "Status: Active");
    EXPECT_EQ(cmd::resumeMethod().code, cmd::code::notPaused);
    EXPECT_TRUE(boxes().empty());
    EXPECT_EQ(currentMethodMode(), MethodMode::Active);
}

// Cancel keeps the window. Yes keeps it too: it sends the save command and sets closeAfterSave,
// leaving the closing until after the save. Only No closes it straight away.
TEST_F(MethodWindowTest, CloseInEditModeEndsEditingAndThenAsksToSave) {
    struct Case {
        int answer;
        bool closes;
        int saveRequests;
    };
    setRow(0, "Aspirate", "1.0000", "60", "0", "false");
    openSaved(1);
    // The answer that closes the window has to come last, since the other rounds need it open.
    for (const Case c : {Case{ui::IDCANCEL, false, 0}, Case{ui::IDYES, false, 1}, Case{ui::IDNO, true, 0}}) {
        mainReceived.clear();
        ui::headless::clearShownBoxes();
        // Entering Edit mode is enough to make Close ask later; no field is changed in this test.
        click(methodctl::edit);
        ASSERT_EQ(currentMethodMode(), MethodMode::Editing);
        answerBoxes(c.answer);

        click(methodctl::close);
        EXPECT_EQ(currentMethodMode(), MethodMode::Idle) << "the first Close only ends editing";
        EXPECT_TRUE(boxes().empty());
        click(methodctl::close);
        const auto shown = boxes();
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(shown[0].text, "Do you want to save this method before closing?");
        EXPECT_EQ(shown[0].caption, "?");
        EXPECT_EQ(shown[0].buttons, ui::BoxButtons::YesNoCancel);
        EXPECT_EQ(ui::isWindow(window), !c.closes) << c.answer;
        // The registry must give up the handle exactly when the window goes, or others would go on
        // using a window that no longer exists.
        EXPECT_EQ(windowRegistry.methodWindow.load() == ui::nullHandle, c.closes);
        EXPECT_EQ(mainGot(ui::WM_COMMAND, msg::cmdSaveMethod), c.saveRequests);
        EXPECT_EQ(screen.closeAfterSave.load(), c.saveRequests);
        // No save takes place here to use up the request, and the next round expects the flag to
        // start at 0.
        screen.closeAfterSave.store(0);
    }
    // Closing ends the method by its mode and its step count, not by erasing its texts.
    EXPECT_EQ(currentMethodMode(), MethodMode::None);
    EXPECT_EQ(core.methodTable.stepCount.load(), 0);
    EXPECT_EQ(std::string(fieldText(core.methodTable.rows[0].action)), "Aspirate") << "closing keeps the rows";
}

TEST_F(MethodWindowTest, AnUnchangedMethodClosesWithoutAsking) {
    setRow(0, "Aspirate", "1.0000", "60", "0", "false");
    openSaved(1);
    // Opening the window has already queued a stop line for the pump. Taking it out first leaves
    // only what closing sends.
    takeLines(core.pump);
    click(methodctl::close);
    EXPECT_TRUE(boxes().empty());
    EXPECT_FALSE(ui::isWindow(window));
    EXPECT_EQ(windowRegistry.methodWindow.load(), ui::nullHandle);
    // Closing stops the pump even though no method was running.
    EXPECT_EQ(takeLines(core.pump), std::vector<std::string>{"SL=0"});
}

// Every state is painted in turn and all six lamps are checked each time, so a lamp left lit from
// the state before would fail.
TEST_F(MethodWindowTest, LampsShowTheLampStateAndValveIsNeverLit) {
    openSaved(0);
    constexpr ui::Color lit{0, 255, 0};
    constexpr ui::Color unlit{255, 255, 255};
    struct Lamp {
        int left, top;
    };
    // The top left corners of 10 by 10 squares, two in the left column and four in the right. The
    // states do not follow this order: state 1 lights index 3, at 418 and 92. Index 5, the lowest
    // square on the right, belongs to no state.
    const Lamp lamps[] = {{344, 75}, {344, 92}, {418, 75}, {418, 92}, {418, 109}, {418, 126}};
    // Lamp index lit by each lampState 0..5; -1 for none.
    const int litLamp[] = {-1, 3, 2, 1, 0, 4};
    for (int state = 0; state <= 5; ++state) {
        core.lampState.store(state);
        // Storing the state paints nothing by itself; the window repaints its lamps when it serves
        // this message.
        msg::postUser(window, msg::repaintLamps);
        ui::headless::pumpMessages();
        const auto painted = ui::headless::backing(window);
        for (int i = 0; i < 6; ++i) {
            const ui::Rect rect{lamps[i].left, lamps[i].top, lamps[i].left + 10, lamps[i].top + 10};
            // The colour is compared only for a matching rectangle, so a lamp that was not painted
            // at all would pass unnoticed without this flag.
            bool found = false;
            for (const auto& p : painted)
                if (p.rect == rect) {
                    found = true;
                    EXPECT_EQ(p.fill, i == litLamp[state] ? lit : unlit) << "state " << state << " lamp " << i;
                }
            EXPECT_TRUE(found) << "lamp " << i;
        }
    }
}

TEST_F(MethodWindowTest, TheTemplateHoldsEveryControl) {
    // The window is Idle here, so what follows concerns the controls themselves and not the rows
    // behind them.
    openSaved(0);
    for (int id : {2011, 4002, 4003, 4004, 4005, 4006, 4007, 4008, 4010, 4100, 4101, 4102, 4103, 4104, 4105, 4106,
                   4107, 4108, 4109, 4110, 4111, 4112, 4113, 4114, 4115, 4116, 4117, 4200, 4201})
        EXPECT_NE(item(id), ui::nullHandle) << id;
    edit(methodctl::rate, "12");
    // Text with a letter in it is refused as a whole: the field keeps its earlier 12, and a
    // balloon at the field tells the operator why.
    edit(methodctl::rate, "1x2");
    EXPECT_EQ(text(methodctl::rate), "12") << "digits only: the edit is refused";
    EXPECT_EQ(ui::balloonText(item(methodctl::rate)), "You can only type a number here\nPress Backspace to type on");
    // Radio buttons change their tick even in Idle, and the pump and valve kinds form one group,
    // so choosing a valve clears Wash.
    ui::input::click(item(methodctl::wash));
    EXPECT_TRUE(ui::isChecked(item(methodctl::wash)));
    ui::input::click(item(methodctl::twoPosition));
    EXPECT_FALSE(ui::isChecked(item(methodctl::wash))) << "one group of radio buttons";
}

} // namespace
