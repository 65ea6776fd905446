// Devices that vanish while a method runs (the far side of the line closed, as
// when a USB adapter is pulled) and come back under the same port names,
// against the whole program: closed, reported, reopened by themselves.
#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "net/api_status.h"
#include "record/run_recorder.h"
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

// The record and the log against what the device received across a hang-up:
// a line is "out" only when its bytes were written, and the hang-up, the
// failed writes and the reopening are events of the record; the stand-in held
// meanwhile is no open port.
TEST_F(DeviceHangup, TheRecordListsOnlyTheLinesWrittenAndTheHangUpAndReopenAreInIt) {
    ScratchDirectory::writeFile(scratch.dir() / "setup.txt", std::string(setupText) + "run_record_traffic=1\r\n");
    startProgram();
    // Valve rows without waits: one line a pass, into the gap as well.
    const ui::Handle method = openMethod("Multi Valve|3|CW|0|false\r\nMulti Valve|1|CW|0|false\r\n");
    ASSERT_NE(method, ui::nullHandle);
    click(method, methodctl::repeat);
    serveFor(300);
    actuator.clearRecord();
    ioLog();
    click(method, methodctl::run);
    ASSERT_TRUE(waitForTexts(actuator, 3, 4000));
    actuator.dropConnection();
    ASSERT_TRUE(waitFor([this] { return logShows("VALVE:     COM50 hung up: port closed"); }, 3000)) << ioLog();
    serveFor(300); // lines meet the stand-in
    const std::string status = apiStatusJson();
    EXPECT_NE(status.find("\"valve\":{\"hung_up\":true,\"open\":false"), std::string::npos) << status;
    EXPECT_NE(ioLog().find("VALVE:     write failed: "), std::string::npos) << ioLog();
    ASSERT_TRUE(actuator.restoreConnection());
    ASSERT_TRUE(waitFor([this] { return logShows("VALVE:     COM50 is back: port opened again"); }, 3000)) << ioLog();
    const std::size_t before = texts(actuator.receivedLines()).size();
    ASSERT_TRUE(waitForTexts(actuator, before + 3, 4000));
    click(method, methodctl::reset);
    serveFor(200);
    flushRunRecorder();

    const std::string record = ScratchDirectory::readFile(lastRunRecordPath());
    std::vector<std::string> outLines;
    std::vector<std::string> events;
    std::istringstream lines(record);
    for (std::string line; std::getline(lines, line);) {
        if (line.find(",out,") != std::string::npos && line.find(",valve,") != std::string::npos)
            outLines.push_back(line.substr(line.rfind(',') + 1, line.size() - line.rfind(',') - 2));
        for (const char* kind : {",hang-up,", ",port reopened,", ",write failed,"})
            if (line.find(kind) != std::string::npos) events.emplace_back(kind);
    }
    // A line queued before Reset may go out after the record ended.
    const std::vector<std::string> received = texts(actuator.receivedLines());
    ASSERT_GE(received.size(), outLines.size());
    EXPECT_LE(received.size() - outLines.size(), 1u);
    EXPECT_EQ(outLines, std::vector<std::string>(received.begin(), received.begin() + static_cast<long>(outLines.size())));
    const auto count = [&](const char* kind) { return std::count(events.begin(), events.end(), kind); };
    EXPECT_EQ(count(",hang-up,"), 1) << record;
    EXPECT_EQ(count(",port reopened,"), 1) << record;
    EXPECT_GE(count(",write failed,"), 1) << record;
    // The log's VALVE OUT lines are the lines the device received.
    const std::string log = ioLog();
    std::size_t logged = 0;
    for (std::size_t at = log.find("VALVE OUT: "); at != std::string::npos; at = log.find("VALVE OUT: ", at + 1))
        ++logged;
    EXPECT_EQ(logged, texts(actuator.receivedLines()).size()) << log;
}

} // namespace
