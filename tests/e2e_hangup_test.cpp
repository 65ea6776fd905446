// Devices that vanish while a method runs (the far side of the line closed, as
// when a USB adapter is pulled) and come back under the same port names,
// against the whole program: closed, reported, reopened by themselves.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/e2e_program.h"

namespace {

using namespace e2e;

class DeviceHangup : public ProgramFixture {
  protected:
    bool logShows(const std::string& line) { return ioLog().find(line) != std::string::npos; }
};

TEST_F(DeviceHangup, BothDevicesVanishMidMethodWithoutABusyLoopAndAreOpenedAgainWhenBack) {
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
    ioLog(); // open, so the channels' reports are seen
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

    // The channels closed the dead devices and said so.
    EXPECT_TRUE(waitFor([this] { return logShows("PUMP:      COM49 hung up: port closed"); }, 2000)) << ioLog();
    EXPECT_TRUE(logShows("VALVE:     COM50 hung up: port closed")) << ioLog();

    // Back, on new pseudo-terminals behind the same names: the channels open
    // them again by themselves, without Setup.
    controller.clearRecord();
    actuator.clearRecord();
    ASSERT_TRUE(controller.restoreConnection());
    ASSERT_TRUE(actuator.restoreConnection());
    EXPECT_TRUE(waitFor([this] { return logShows("PUMP:      COM49 is back: port opened again"); }, 3000)) << ioLog();
    EXPECT_TRUE(waitFor([this] { return logShows("VALVE:     COM50 is back: port opened again"); }, 3000)) << ioLog();
    EXPECT_EQ(pump.portIndex.load(), 48);
    EXPECT_EQ(valve.portIndex.load(), 49);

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
