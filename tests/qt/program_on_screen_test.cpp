// The whole program on the Qt view against the simulated devices: the
// operator chooses Initialize Pump from the menu and clicks Dispense; the
// pump controller receives exactly the resident program and the run line.
#include <QAction>
#include <QMenuBar>
#include <QPushButton>
#include <filesystem>

#include <gtest/gtest.h>

#include "app/main_window.h"
#include "app/window_registry.h"
#include "core/controller_init.h"
#include "core/core.h"
#include "core/lamp_state.h"
#include "platform/qt/qt_view.h"
#include "platform/ui/headless.h"
#include "platform/ui/operator_input.h"
#include "platform/ui/view.h"
#include "qt/driving.h"
#include "qt/qt_program.h"
#include "resources/dialog_templates.h"
#include "serial/channel.h"
#include "sim/pump_controller.h"
#include "sim/valve_actuator.h"
#include "support/scratch_directory.h"
#include "windows/test_window.h"

namespace {

// Drops the lines that carry no text, such as a lone carriage return, and keeps the rest in order
// of arrival, so callers can count and compare only real commands.
std::vector<std::string> nonEmpty(const std::vector<sim::ReceivedLine>& lines) {
    std::vector<std::string> texts;
    for (const sim::ReceivedLine& line : lines)
        if (!line.text.empty()) texts.push_back(line.text);
    return texts;
}

// The search covers nested menus too and returns the first action whose text matches exactly,
// mnemonic ampersand included, or null when none does.
QAction* menuAction(QWidget* mainWidget, const QString& text) {
    for (QAction* action : mainWidget->findChildren<QAction*>())
        if (action->text() == text) return action;
    return nullptr;
}

TEST(ProgramOnScreen, InitialiseThenDispensePutsTheLinesOnTheWire) {
    ScratchDirectory scratch;
    std::filesystem::create_directory(scratch.dir() / "ports");
    sim::PumpController controller;
    sim::ValveActuator actuator;
    controller.setSpeed(20.0);
    ASSERT_TRUE(controller.start() && actuator.start());
    ASSERT_TRUE(controller.linkAt((scratch.dir() / "ports" / "COM49").string()));
    ASSERT_TRUE(actuator.linkAt((scratch.dir() / "ports" / "COM50").string()));
    // The port settings count from zero: 48 means COM49 and 49 means COM50, the two names linked
    // above.
    ScratchDirectory::writeFile(scratch.dir() / "setup.txt", "com_pump=48\r\ncom_valve=49\r\npump=1\r\ngearbox=0\r\n");

    // Declared after the simulators and the scratch directory, so it is destroyed first, while its
    // ports and files still exist.
    QtProgram program;
    const ui::Handle main = program.main;
    ui::qt::QtView* view = program.view.get();
    ASSERT_NE(main, ui::nullHandle);
    ASSERT_TRUE(driving::waitFor([] { return windowRegistry.testWindow.load() != ui::nullHandle; }));

    QAction* initialise = menuAction(view->widgetFor(main), QStringLiteral("&Initialize Pump"));
    ASSERT_NE(initialise, nullptr);
    initialise->trigger();
    // Wait for the window to appear first: before initialisation starts, the next condition
    // (nothing running, no window) already holds and would pass at once.
    ASSERT_TRUE(driving::waitFor([] { return windowRegistry.initWindow.load() != ui::nullHandle; }));
    ASSERT_TRUE(driving::waitFor(
        [] { return core.initRunning.load() == 0 && windowRegistry.initWindow.load() == ui::nullHandle; }, 15000));

    auto* dispense = qobject_cast<QPushButton*>(
        view->widgetFor(ui::dlgItem(windowRegistry.testWindow.load(), testDispenseButton)));
    // Null also when the control exists but is not a push button, because of the cast.
    ASSERT_NE(dispense, nullptr);
    driving::mouseClick(dispense);
    // The expected list has 21 entries, with the run line SL=405 last. Waiting for that many keeps
    // the comparison below from seeing a half-sent program.
    ASSERT_TRUE(driving::waitFor([&] { return nonEmpty(controller.receivedLines()).size() >= 21; }, 5000));
    EXPECT_EQ(nonEmpty(controller.receivedLines()),
              (std::vector<std::string>{"PG", "EM=0", "MS=256", "PG 1", "LB SU", "VA MM", "MM=2", "LB LL", "BR LL,MV=MM",
                                        "MM=MV", "BR IM,MM=1", "PR \"|\"", "BR LL", "LB IM", "PR \"~\"", "BR LL",
                                        "E", "PG", "EX 1", "S", "SL=405"}));
    // Polled, since the state can change some time after the last line was received.
    EXPECT_TRUE(driving::waitFor([] { return core.lampState.load() == static_cast<int>(LampState::Dispensing); }))
        << "the resident program reports the motor's start";
}

} // namespace
