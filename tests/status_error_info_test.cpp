// The Status, Error and information windows.
#include <algorithm>
#include <string>

#include "core/core.h"
#include "support/window_fixture.h"
#include "windows/error_window.h"
#include "windows/info_window.h"
#include "windows/screen_state.h"
#include "windows/status_window.h"

namespace {

using StatusErrorInfoTest = WindowFixture;

// Each row sets the pump state first, posts a repaint and pumps the queue, because the field is
// rewritten only when the window handles that message. Speed is flow times 60 divided by the
// volume per revolution.
TEST_F(StatusErrorInfoTest, StatusShowsThePumpSpeedInRpm) {
    struct Case {
        int size;
        int moving;
        double flowUlPerSec;
        int useMeasured;
        const char* shown;
    };
    // For size 1, 10 µL/s is 600 µL/min, and 600 / 100 µL per revolution gives 6 rpm. The other
    // moving rows imply 4 µL per revolution for size 0 (60 / 15) and 750 for size 3 (30 / 0.04). A
    // moving pump shows four decimals; a stopped one shows "0.00" whatever flow is set.
    const Case cases[] = {
        {1, 1, 10.0, 0, "6.0000"},
        {0, 1, 1.0, 0, "15.0000"},
        {1, 1, 10.0, 1, "6.0000"}, // 100.55 µL/rev measured: still the nominal 100
        {3, 1, 0.5, 0, "0.0400"},
        {1, 0, 10.0, 0, "0.00"},
        {0, 0, 1.0, 1, "0.00"},
    };
    const ui::Handle status = open("DIALOGSTATUS", statusWindowProc, windowRegistry.statusWindow);
    // The field stays empty until the first repaint message, so opening the window alone shows no
    // speed.
    EXPECT_EQ(text(status, statusSpeedField), "");
    EXPECT_TRUE(ui::isReadOnly(ui::dlgItem(status, statusSpeedField)));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shown);
        core.pumpSettings.pumpSize = c.size;
        core.pumpSettings.useMeasuredUlPerRev = c.useMeasured;
        core.motionState.pumpMoving = c.moving;
        core.currentFlowUlPerSec = c.flowUlPerSec;
        msg::postUser(status, msg::repaintLamps);
        ui::headless::pumpMessages();
        EXPECT_EQ(text(status, statusSpeedField), c.shown);
    }
    msg::postUser(status, msg::showSummary); // other codes change nothing
    core.motionState.pumpMoving = 0;
    ui::headless::pumpMessages();
    EXPECT_EQ(text(status, statusSpeedField), "0.00");
}

TEST_F(StatusErrorInfoTest, ErrorWindowShowsTheChosenTextLineByLine) {
    // Indexed by errorIndex, so a new message needs its own entry here or the loop reads past the
    // end. A count is the newlines plus one: message 1 has two newlines, hence 3.
    const std::size_t lineCounts[] = {1, 3, 4, 3};
    for (int index = 0; index < errorMessageCount; ++index) {
        SCOPED_TRACE(index);
        // Must be set before the window opens, since the text is picked at that point.
        screen.errorIndex = static_cast<std::int8_t>(index);
        const ui::Handle error = open("DIALOGERROR", errorWindowProc, windowRegistry.errorWindow);
        const std::string shown = text(error, errorTextField);
        EXPECT_EQ(shown, errorMessages[static_cast<std::size_t>(index)]);
        EXPECT_EQ(static_cast<std::size_t>(std::count(shown.begin(), shown.end(), '\n')) + 1,
                  lineCounts[index]);
        // A later choice does not change an open window.
        screen.errorIndex = 0;
        ui::headless::pumpMessages();
        EXPECT_EQ(text(error, errorTextField), shown);
        // Cancel has to destroy the window and also clear its registry entry, which the next round
        // uses again.
        ui::input::click(ui::dlgItem(error, ui::IDCANCEL));
        EXPECT_FALSE(ui::isWindow(error));
        EXPECT_EQ(windowRegistry.errorWindow.load(), ui::nullHandle);
    }
    EXPECT_EQ(errorMessages[1],
              "Pump communication Timeout Error\nPlease make sure that the power cable and the\n"
              "communication cable are connected to the pump controller.");
    // The leading newline in the search pins the instruction to the start of a line.
    EXPECT_NE(errorMessages[2].find("\nthen on the menu, select 'Utility' and then 'Initialize'."),
              std::string_view::npos);

    screen.errorIndex = 9; // out of the table: names no device
    const ui::Handle error = open("DIALOGERROR", errorWindowProc, windowRegistry.errorWindow);
    EXPECT_EQ(text(error, errorTextField), "No Error, why did this box open?");
    // Leaves the index back inside the table.
    screen.errorIndex = 0;
}

TEST_F(StatusErrorInfoTest, InformationWindowShowsTheTextItIsAskedFor) {
    const ui::Handle info = open("DIALOGFIRST", infoWindowProc, windowRegistry.infoWindow);
    // Placeholder shown until a message selects one of the real texts.
    EXPECT_EQ(text(info, infoTextField), "text here");
    msg::postUser(info, msg::showVersion);
    ui::headless::pumpMessages();
    EXPECT_EQ(text(info, infoTextField), "DOSEL - Liquid Handling Software\nVersion 20160803a\nDosel Instruments");
    msg::postUser(info, msg::showPurpose);
    ui::headless::pumpMessages();
    EXPECT_EQ(text(info, infoTextField), infoPurposeText);
    // A code that selects no text leaves the previous one standing.
    msg::postUser(info, 1003);
    ui::headless::pumpMessages();
    EXPECT_EQ(text(info, infoTextField), infoPurposeText);
}

// Without the system menu style there is no close box, so Escape is checked as a way out of all
// three windows.
TEST_F(StatusErrorInfoTest, NoCloseBoxEscapeCloses) {
    struct Case {
        const char* templateName;
        ui::WindowProc proc;
        std::atomic<ui::Handle>* entry;
    };
    const Case cases[] = {
        {"DIALOGSTATUS", statusWindowProc, &windowRegistry.statusWindow},
        {"DIALOGERROR", errorWindowProc, &windowRegistry.errorWindow},
        {"DIALOGFIRST", infoWindowProc, &windowRegistry.infoWindow},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.templateName);
        EXPECT_EQ(ui::findDialogTemplate(c.templateName)->styles & ui::style::systemMenu, 0u);
        const ui::Handle window = open(c.templateName, c.proc, *c.entry);
        // Key presses go to the focused control, so focus must be inside this window before Escape
        // is sent.
        ui::input::focusOn(ui::dlgItem(window, ui::IDCANCEL));
        ui::input::keyDown(ui::VK_ESCAPE);
        EXPECT_FALSE(ui::isWindow(window));
        EXPECT_EQ(c.entry->load(), ui::nullHandle);
    }
}

} // namespace
