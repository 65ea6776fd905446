// Controls worked through the accessibility interface (AT-SPI), as with a
// screen reader: every change raises the notification that the same change
// by mouse or key raises, so the program and the screen agree.
#include <QCheckBox>
#include <QLineEdit>
#include <QListWidget>
#include <QRadioButton>

#include "app/messages.h"
#include "command/pump_state.h"
#include "core/core.h"
#include "method/method_table.h"
#include "qt/view_fixture.h"
#include "windows/calibrate_window.h"
#include "x/desktop.h"
#include "x/program_fixture.h"

namespace viewtest {
namespace {

class Accessibility : public ViewFixture {
protected:
    static bool operate(const char* role, const char* name, const QStringList& action) {
        return desktop::operate(QStringLiteral("Qt view test"), QString::fromLatin1(role), QString::fromLatin1(name),
                                action);
    }
};

TEST_F(Accessibility, ToggledBoxesAndButtonsAreClicks) {
    ASSERT_TRUE(operate("check box", "Enable fixed volume", {QStringLiteral("toggle")}));
    EXPECT_EQ(count(idFixedVolume, ui::BN_CLICKED), 1);
    EXPECT_TRUE(ui::isChecked(item(idFixedVolume)));
    EXPECT_TRUE(control<QCheckBox>(idFixedVolume)->isChecked());

    ASSERT_TRUE(operate("radio button", "out", {QStringLiteral("toggle")}));
    EXPECT_EQ(count(idOut, ui::BN_CLICKED), 1);
    EXPECT_TRUE(ui::isChecked(item(idOut)));
    EXPECT_FALSE(ui::isChecked(item(idIn))) << "the group follows, as for a click";
    EXPECT_FALSE(control<QRadioButton>(idIn)->isChecked());
    // Toggling a radio button that is on is a click on it: it stays on.
    ASSERT_TRUE(operate("radio button", "out", {QStringLiteral("toggle")}));
    EXPECT_EQ(count(idOut, ui::BN_CLICKED), 2);
    EXPECT_TRUE(control<QRadioButton>(idOut)->isChecked());

    // A push button's press is one click, after the press is shown.
    ASSERT_TRUE(operate("push button", "Dispense", {QStringLiteral("press")}));
    EXPECT_TRUE(driving::waitFor([&] { return count(idDispense, ui::BN_CLICKED) == 1; }));
    driving::settle();
    EXPECT_EQ(count(idDispense, ui::BN_CLICKED), 1);
    EXPECT_EQ(count(idFixedVolume, ui::BN_CLICKED), 1);
}

TEST_F(Accessibility, ARowSelectedInAListIsAChoice) {
    ASSERT_TRUE(operate("list item", "b-step", {QStringLiteral("toggle")}));
    EXPECT_TRUE(driving::waitFor([&] { return count(idSteps, ui::LBN_SELCHANGE) == 1; }));
    EXPECT_EQ(ui::curSel(item(idSteps)), 1);
    // Toggled off again, the row stays chosen, as a list box keeps its choice.
    ASSERT_TRUE(operate("list item", "b-step", {QStringLiteral("toggle")}));
    driving::settle();
    EXPECT_EQ(count(idSteps, ui::LBN_SELCHANGE), 1);
    EXPECT_EQ(ui::curSel(item(idSteps)), 1);
    EXPECT_EQ(control<QListWidget>(idSteps)->selectedItems().size(), 1);
}

TEST_F(Accessibility, TextSetInAFieldIsAnEdit) {
    ASSERT_TRUE(operate("text", "Flow rate", {QStringLiteral("text"), QStringLiteral("250")}));
    EXPECT_EQ(ui::windowText(item(idFlowRate)), "250");
    EXPECT_EQ(control<QLineEdit>(idFlowRate)->text(), "250");
    EXPECT_GE(count(idFlowRate, ui::EN_CHANGE), 1);
}

} // namespace
} // namespace viewtest

namespace programtest {
namespace {

TEST_F(ProgramOnDesktop, MethodRowEditedThroughTheAccessibilityInterface) {
    ui::input::closeBox(windowRegistry.testWindow.load());
    command(msg::cmdNewMethod); // in Edit mode on row 1
    ASSERT_NE(windowRegistry.methodWindow.load(), ui::nullHandle);
    const QString method = QStringLiteral("Method");
    ASSERT_TRUE(desktop::operate(method, QStringLiteral("radio button"), QStringLiteral("Dispense"),
                                 {QStringLiteral("toggle")}));
    ASSERT_TRUE(desktop::operate(method, QStringLiteral("text"), QStringLiteral("Volume"),
                                 {QStringLiteral("text"), QStringLiteral("25")}));
    ASSERT_TRUE(desktop::operate(method, QStringLiteral("text"), QStringLiteral("Rate"),
                                 {QStringLiteral("text"), QStringLiteral("120")}));
    const MethodRow& row = core.methodTable.rows[0];
    EXPECT_EQ(fieldText(row.action), "Dispense");
    EXPECT_EQ(fieldText(row.amount), "25.0000");
    EXPECT_EQ(fieldText(row.rate), "120");

    // A decimal comma: the row takes 2.5, and a screen reader reads the line that says so.
    ASSERT_TRUE(desktop::operate(method, QStringLiteral("text"), QStringLiteral("Volume"),
                                 {QStringLiteral("text"), QStringLiteral("2,5")}));
    EXPECT_EQ(fieldText(row.amount), "2.5000");
    EXPECT_TRUE(desktop::operate(method, QStringLiteral("label"), QStringLiteral("read as 2.5 µL"),
                                 {QStringLiteral("find")}));
}

// The Test window's line of the pump's state is read out as it stands.
TEST_F(ProgramOnDesktop, TheTestWindowsPumpStateLineIsReadOut) {
    const std::string line = cmd::pumpStateWindowText(true);
    EXPECT_TRUE(line.starts_with("Pump: ")) << line;
    EXPECT_TRUE(desktop::operate(QStringLiteral("Test"), QStringLiteral("label"), QString::fromStdString(line),
                                 {QStringLiteral("find")}))
        << line;
}

// A line the program rewrites is read out as it now stands, as a screen
// reader reads it: the Calibrate window's status line by its text.
TEST_F(ProgramOnDesktop, TheCalibrateStatusLineIsReadOutAsItStands) {
    command(msg::cmdCalibrate);
    const ui::Handle calibrate = windowRegistry.calibrateWindow.load();
    ASSERT_NE(calibrate, ui::nullHandle);
    ui::input::click(ui::dlgItem(calibrate, calRecordButton));
    driving::settle();
    EXPECT_TRUE(desktop::operate(QStringLiteral("Calibrate"), QStringLiteral("label"),
                                 QStringLiteral("Dispense first, then type the amount delivered."),
                                 {QStringLiteral("find")}));
}

} // namespace
} // namespace programtest
