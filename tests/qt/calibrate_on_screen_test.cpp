// A calibration on the Qt view against the simulated pump with a head that
// is not the nominal one: the operator opens Utility > Calibrate from the
// menu, dispenses with the mouse, types what the head delivered, measures the
// play with a pair of moves, and the window is photographed as it then looks.
#include <QAction>
#include <QDir>
#include <QListWidget>
#include <QPushButton>
#include <array>
#include <filesystem>

#include <gtest/gtest.h>

#include "app/main_window.h"
#include "app/window_registry.h"
#include "core/calibration.h"
#include "core/controller_init.h"
#include "core/core.h"
#include "core/motion_state.h"
#include "platform/qt/qt_view.h"
#include "platform/ui/headless.h"
#include "platform/ui/operator_input.h"
#include "platform/ui/view.h"
#include "pump/calibration_record.h"
#include "pump/pump_settings.h"
#include "qt/driving.h"
#include "qt/qt_program.h"
#include "resources/dialog_templates.h"
#include "serial/channel.h"
#include "settings/number_text.h"
#include "sim/pump_controller.h"
#include "sim/valve_actuator.h"
#include "support/scratch_directory.h"
#include "windows/calibrate_window.h"

namespace {

// Searches all descendants, submenus included, for an exact text, so the & of the keyboard
// shortcut has to be part of it. Gives nullptr when no action matches.
QAction* menuAction(QWidget* mainWidget, const QString& text) {
    for (QAction* action : mainWidget->findChildren<QAction*>())
        if (action->text() == text) return action;
    return nullptr;
}

// Turns a simulated volume into what an operator would type, rounded to four decimals, so 1018
// becomes 1018.0000.
std::string fourDecimals(double value) {
    std::array<char, 64> text{};
    formatFixed(text, value, 4);
    return text.data();
}

TEST(CalibrateOnScreen, MeasureAndPhotograph) {
    ScratchDirectory scratch;
    std::filesystem::create_directory(scratch.dir() / "ports");
    sim::PumpController controller;
    sim::ValveActuator actuator;
    controller.setSpeed(20.0);
    // The head delivers 101.8 uL per revolution where 100 is nominal, and has 1.2 uL of play; the
    // results expected further down follow from these two numbers.
    controller.setPumpHead({101.8, 4.75, 1.2});
    ASSERT_TRUE(controller.start() && actuator.start());
    ASSERT_TRUE(controller.linkAt((scratch.dir() / "ports" / "COM49").string()));
    ASSERT_TRUE(actuator.linkAt((scratch.dir() / "ports" / "COM50").string()));
    // The settings count ports from 0: 48 and 49 are the COM49 and COM50 linked above.
    ScratchDirectory::writeFile(scratch.dir() / "setup.txt", "com_pump=48\r\ncom_valve=49\r\npump=1\r\ngearbox=0\r\n");
    // Two earlier calibrations of this head, as the lab's file holds them.
    ScratchDirectory::writeFile(
        scratch.dir() / calibrationFileName,
        std::string(calibrationRecordHeader) +
            "\r\n2026-06-02 09:12:40,100,RX-GBA1,10.0000,2432000,1000.0000,1016.9000 1017.3000,101.7100,0.0283,"
            "1.710,1.150000\r\n2026-09-15 14:03:11,100,RX-GBA1,10.0000,2432000,1000.0000,1017.6000 1017.8000 "
            "1017.5000,101.7633,0.0153,1.763,1.180000\r\n");

    // Started only now, when the links, the settings and the earlier calibrations are in place.
    // Being declared after the simulators and the scratch directory, it is also destroyed before
    // them.
    QtProgram program;
    ui::qt::QtView* view = program.view.get();
    const ui::Handle main = program.main;
    ASSERT_NE(main, ui::nullHandle);
    ASSERT_TRUE(driving::waitFor([] { return windowRegistry.testWindow.load() != ui::nullHandle; }));
    QWidget* mainWidget = view->widgetFor(main);
    menuAction(mainWidget, QStringLiteral("&Initialize Pump"))->trigger();
    // Waits for both the end of the initialisation and the closing of its window, so that the
    // calibration starts with an idle pump and no window in the way.
    ASSERT_TRUE(driving::waitFor(
        [] { return core.initRunning.load() == 0 && windowRegistry.initWindow.load() == ui::nullHandle; }, 15000));

    QAction* calibrate = menuAction(mainWidget, QStringLiteral("&Calibrate"));
    ASSERT_NE(calibrate, nullptr) << "Utility > Calibrate";
    calibrate->trigger();
    ASSERT_TRUE(driving::waitFor([] { return windowRegistry.calibrateWindow.load() != ui::nullHandle; }));
    const ui::Handle window = windowRegistry.calibrateWindow.load();
    QWidget* dialog = view->widgetFor(window);
    auto button = [&](int id) { return qobject_cast<QPushButton*>(view->widgetFor(ui::dlgItem(window, id))); };
    // Clicks and then waits until both the program and the simulated pump report no motion. The
    // delivered volume is read straight after a press, so returning earlier would give a partial
    // amount.
    auto press = [&](int id) {
        QPushButton* pushButton = button(id);
        ASSERT_NE(pushButton, nullptr) << id;
        driving::mouseClick(pushButton);
        ASSERT_TRUE(driving::waitFor(
            [&] { return core.motionState.pumpMoving.load() == 0 && !controller.moving(); }, 10000));
    };
    auto typeIn = [&](int id, const std::string& text) {
        ui::input::editText(ui::dlgItem(window, id), text);
        driving::settle();
    };

    // The operator's longest guidance fits the window, line by line.
    auto statusFits = [&] {
        const QWidget* label = view->widgetFor(ui::dlgItem(window, calStatusText));
        for (const QString& line : QString::fromStdString(ui::windowText(ui::dlgItem(window, calStatusText))).split('\n'))
            EXPECT_LE(label->fontMetrics().horizontalAdvance(line), label->width()) << line.toStdString();
    };
    typeIn(calFlowField, "6000");
    typeIn(calRevolutionsField, "25.5");
    press(calDispenseButton); // takes up the play
    statusFits();
    typeIn(calRevolutionsField, "10");
    press(calBacklashDispenseButton);
    statusFits();
    // Sets the moving flag by hand to get the guidance for a click during a move. The click does
    // not go through press, which would wait for a flag that only this test clears.
    core.motionState.pumpMoving = 1;
    driving::mouseClick(button(calDispenseButton));
    core.motionState.pumpMoving = 0;
    statusFits();
    press(calDispenseButton);
    // The moves before this were dispenses too, so the play is already taken up and each of the
    // three delivers the full 10 x 101.8 = 1018 uL.
    for (int i = 0; i < 3; ++i) {
        const double before = controller.deliveredUl();
        press(calDispenseButton);
        // The simulator keeps a running total, so the difference across one press is what that
        // move delivered.
        typeIn(calAmountField, fourDecimals(controller.deliveredUl() - before));
        driving::mouseClick(button(calRecordButton));
    }
    // This dispense is not measured; it leaves the play taken up in the dispensing direction. The
    // next dispense then delivers its full volume, while the aspirate after it reverses and first
    // loses the play. The difference between the two amounts is the backlash of 1.2 uL.
    press(calBacklashDispenseButton);
    double before = controller.deliveredUl();
    press(calBacklashDispenseButton);
    typeIn(calDispensedField, fourDecimals(controller.deliveredUl() - before));
    before = controller.deliveredUl();
    press(calBacklashAspirateButton);
    // Aspirating lowers the running total, so the subtraction is turned round to give a positive
    // amount.
    typeIn(calAspiratedField, fourDecimals(before - controller.deliveredUl()));
    driving::mouseClick(button(calComputeButton));

    auto* measurements = qobject_cast<QListWidget*>(view->widgetFor(ui::dlgItem(window, calMeasurementList)));
    ASSERT_NE(measurements, nullptr);
    EXPECT_EQ(measurements->count(), 3);
    // 1018 uL over 10 revolutions is 101.8 uL per revolution, 1.8 % above the nominal 100.
    EXPECT_EQ(measurements->item(0)->text().toStdString(), "1:  1018.0000 uL   101.8000 uL/rev   +1.800 %");
    auto* history = qobject_cast<QListWidget*>(view->widgetFor(ui::dlgItem(window, calHistoryList)));
    ASSERT_NE(history, nullptr);
    // Only the two records from the file so far; the new calibration joins them once Use is
    // clicked.
    EXPECT_EQ(history->count(), 2);
    EXPECT_EQ(ui::windowText(ui::dlgItem(window, calBacklashText)),
              "Backlash 1.200000 uL (from a dispense and an aspirate)");

    const QString folder = QStringLiteral(DOSEL_SCREENSHOT_DIR);
    ASSERT_TRUE(QDir().mkpath(folder));
    EXPECT_TRUE(dialog->grab().save(folder + QStringLiteral("/calibrate_measured.png")));

    // Use carries the result over to the Setup window, where the field shows 101.8000, and adds
    // this calibration to the history.
    driving::mouseClick(button(calUseButton));
    ASSERT_TRUE(driving::waitFor([] { return windowRegistry.setupWindow.load() != ui::nullHandle; }));
    EXPECT_EQ(ui::windowText(ui::dlgItem(windowRegistry.setupWindow.load(), 1600)), "101.8000");
    EXPECT_EQ(history->count(), 3) << "this calibration is listed with the earlier ones";
    EXPECT_TRUE(view->widgetFor(windowRegistry.setupWindow.load())->grab().save(folder + QStringLiteral("/calibrate_setup.png")));

    // The core is global and outlives this program, so the pump choice is put back to the values
    // in the settings file above for whatever runs next in the process.
    core.pumpSettings.pumpSize = 1;
    core.pumpSettings.gearbox = 0;
}

} // namespace
