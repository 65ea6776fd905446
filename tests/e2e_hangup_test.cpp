// Devices that vanish while a method runs (the far side of the line closed, as
// when a USB adapter is pulled) and come back, against the whole program.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/e2e_program.h"
#include "windows/setup_window.h"

namespace {

using namespace e2e;

class DeviceHangup : public ProgramFixture {
  protected:
    // Setup: the port list entry of COM<number>, or -1.
    static int listEntry(ui::Handle list, int comNumber) {
        const std::string name = "COM" + std::to_string(comNumber) + " ";
        for (int i = 0; i < ui::itemCount(list); ++i)
            if (ui::itemText(list, i).rfind(name, 0) == 0) return i;
        return -1;
    }
    // The operator chooses `entry` in both port lists and presses Apply.
    void applyPorts(ui::Handle setup, int pumpEntry, int valveEntry) {
        ui::input::choose(ui::dlgItem(setup, setupPumpPortList), pumpEntry);
        ui::input::choose(ui::dlgItem(setup, setupValvePortList), valveEntry);
        click(setup, setupApplyButton);
    }
};

TEST_F(DeviceHangup, BothDevicesVanishMidMethodWithoutABusyLoopAndComeBackThroughSetup) {
    startProgram();
    ASSERT_TRUE(initialisePump());
    const ui::Handle method = openMethod("Dispense|5|600|0|false\r\n"
                                         "Multi Valve|3|CW|1|false\r\n"
                                         "Aspirate|5|600|0|false\r\n"
                                         "Multi Valve|1|CW|1|false\r\n");
    ASSERT_NE(method, ui::nullHandle);
    click(method, methodctl::repeat);
    serveFor(300); // the stop lines of opening the method
    actuator.clearRecord();
    click(method, methodctl::run);
    // Gone while row 1 waits, so row 2's first line goes out into the void.
    ASSERT_TRUE(waitForTexts(actuator, 1, 4000));

    controller.dropConnection();
    actuator.dropConnection();
    // The thread keeps to its period on a hung-up port: its share of the CPU
    // stays small (one spinning thread alone would use a whole second per second).
    const double cpuBefore = processCpuSeconds();
    const auto wallBefore = std::chrono::steady_clock::now();
    serveFor(2000);
    const double cpuUsed = processCpuSeconds() - cpuBefore;
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallBefore).count();
    RecordProperty("cpu_share_while_hung_up_percent", static_cast<int>(100 * cpuUsed / wall));
    EXPECT_LT(cpuUsed / wall, 0.3) << cpuUsed << " s of CPU in " << wall << " s";

    // A pump line went out into the void; its missing answer is reported.
    EXPECT_EQ(takeErrorReport(3500), errorMessages[2]);
    EXPECT_TRUE(running());
    EXPECT_EQ(currentMethodMode(), MethodMode::Active);

    // Back, on new pseudo-terminals behind the same names; the program still
    // holds the dead ones until the operator chooses the ports again.
    ASSERT_TRUE(controller.restoreConnection());
    ASSERT_TRUE(actuator.restoreConnection());
    controller.clearRecord();
    actuator.clearRecord();
    command(msg::cmdSetup);
    const ui::Handle setup = windowRegistry.setupWindow.load();
    ASSERT_NE(setup, ui::nullHandle);
    ui::headless::pumpMessages();
    const int pumpEntry = listEntry(ui::dlgItem(setup, setupPumpPortList), 49);
    const int valveEntry = listEntry(ui::dlgItem(setup, setupValvePortList), 50);
    ASSERT_GT(pumpEntry, 0);
    ASSERT_GT(valveEntry, 0);
    applyPorts(setup, 0, 0);
    EXPECT_EQ(pump.handle.load(), port::nullHandle);
    applyPorts(setup, pumpEntry, valveEntry);
    EXPECT_EQ(pump.portIndex.load(), 48);
    EXPECT_EQ(valve.portIndex.load(), 49);
    ui::input::closeBox(setup);
    ui::headless::pumpMessages();

    // The method carries on over the new lines: moves that finish, valve turns.
    ASSERT_TRUE(waitForTexts(controller, 4, 8000));
    ASSERT_TRUE(waitForTexts(actuator, 2, 8000));
    const std::vector<std::string> pumpLines = texts(controller.receivedLines());
    for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(pumpLines[i].substr(0, 3), i % 2 == 0 ? "VM=" : "MR=") << i;
    const std::vector<std::string> valveLines = texts(actuator.receivedLines());
    for (std::size_t i = 1; i < valveLines.size(); ++i) EXPECT_NE(valveLines[i], valveLines[i - 1]);
    click(method, methodctl::reset);
    serveFor(200);
    EXPECT_FALSE(errorShown()) << "no further time-out once the pump was back";
    EXPECT_TRUE(running());
}

} // namespace
