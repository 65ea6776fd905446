// Devices that vanish while a method runs (the far side of the line closed, as
// when a USB adapter is pulled) and come back under the same port names,
// against the whole program: closed, reported, reopened by themselves; and
// never a reopen into another device that got the old name meanwhile.
#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/communication_cycle.h"
#include "core/core.h"
#include "net/api_status.h"
#include "record/run_recorder.h"
#include "support/e2e_program.h"
#include "support/fake_system.h"
#include "support/pty_ports.h"

namespace {

using namespace e2e;

class DeviceHangup : public ProgramFixture {
  protected:
    bool logShows(const std::string& line) { return ioLog().find(line) != std::string::npos; }
    // `link` -> `target`, a new link renamed over the old one.
    static void pointLink(const std::filesystem::path& link, const std::string& target) {
        const std::filesystem::path made = link.string() + ".new";
        std::filesystem::remove(made);
        std::filesystem::create_symlink(target, made);
        std::filesystem::rename(made, link);
    }
    // Lines typed while the pump is gone, long enough for several looks for it.
    void typeWhileGone() {
        serveFor(3 * reopenIntervalPasses * 50);
        typeLine("VM=7");
        serveFor(300);
    }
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
    // The communication thread keeps to its period on a hung-up port: its
    // own CPU time stays small (spinning, it would use a whole second per
    // second), whatever else the machine or this process does meanwhile.
    const double cpuBefore = communicationThreadCpuSeconds();
    const unsigned passesBefore = communicationPassCount();
    const auto wallBefore = std::chrono::steady_clock::now();
    serveFor(2000);
    const double cpuUsed = communicationThreadCpuSeconds() - cpuBefore;
    const unsigned passes = communicationPassCount() - passesBefore;
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallBefore).count();
    RecordProperty("communication_thread_cpu_share_while_hung_up_percent", static_cast<int>(100 * cpuUsed / wall));
    EXPECT_LT(cpuUsed / wall, 0.3) << cpuUsed << " s of the thread's CPU in " << wall << " s";
    // A pass each 50 ms and the early ones that lines and bytes bring: a
    // busy loop would make thousands.
    EXPECT_LT(passes, static_cast<unsigned>(wall * 1000 / cycleSleepMs) * 3) << passes << " passes in " << wall << " s";

    // A pump line went out into the void; its missing answer is reported.
    EXPECT_EQ(takeErrorReport(3500), errorMessages[2]);
    EXPECT_TRUE(running());
    EXPECT_EQ(currentMethodMode(), MethodMode::Active);

    // The channels closed the dead devices and said so.
    EXPECT_TRUE(waitFor([this] { return logShows("PUMP:      COM49 hung up: port closed"); }, 2000)) << ioLog();
    EXPECT_TRUE(logShows("VALVE:     COM50 hung up: port closed")) << ioLog();
    // The Method window says it beside the lamps, and lights none of them.
    const auto line = [method](int id) { return ui::windowText(ui::dlgItem(method, id)); };
    const auto lampLit = [method] {
        for (const ui::headless::PaintedRect& painted : ui::headless::backing(method))
            if (painted.fill == ui::Color{0, 255, 0}) return true;
        return false;
    };
    EXPECT_TRUE(waitFor([&] { return line(methodctl::valveState) == "Valve: lost (COM50 hung up)"; }, 2000))
        << line(methodctl::valveState);
    EXPECT_EQ(line(methodctl::pumpState), "Pump: lost (COM49 hung up)");
    EXPECT_FALSE(lampLit());

    // Back, on new pseudo-terminals behind the same names: the channels open
    // them again by themselves, without Setup.
    controller.clearRecord();
    actuator.clearRecord();
    ASSERT_TRUE(controller.restoreConnection());
    ASSERT_TRUE(actuator.restoreConnection());
    EXPECT_TRUE(waitFor([this] { return logShows("PUMP:      COM49 is back: port opened again"); }, 3000)) << ioLog();
    EXPECT_TRUE(waitFor([this] { return logShows("VALVE:     COM50 is back: port opened again"); }, 3000)) << ioLog();
    EXPECT_EQ(core.pump.portIndex.load(), 48);
    EXPECT_EQ(core.valve.portIndex.load(), 49);
    EXPECT_TRUE(waitFor([&] { return line(methodctl::valveState) == "Valve: ready (COM50)"; }, 2000))
        << line(methodctl::valveState);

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

// The kernel gives the name of a device that hung up to whatever comes next:
// here the name that ports/COM49 leads to (a link in between, as /dev/pts/3
// or /dev/ttyUSB0 is a name) is taken by another terminal. The old link is
// never followed into it; the link made anew is.
TEST_F(DeviceHangup, TheOldLinkIsNeverFollowedIntoAnotherDeviceAndTheLinkMadeAnewIs) {
    const std::filesystem::path name = scratch.dir() / "pump-name";
    controller.removeLink();
    pointLink(name, controller.slavePath());
    pointLink(portEntry(49), name.string());
    startProgram();
    ioLog();

    controller.dropConnection();
    ASSERT_TRUE(waitFor([this] { return logShows("COM49 hung up: port closed; it is opened again when it comes back"); },
                        3000)) << ioLog();
    sim::Pty stranger;
    ASSERT_TRUE(stranger.open());
    pointLink(name, stranger.slavePath());
    typeWhileGone();
    EXPECT_EQ(pty_test::readFar(stranger, 0), "") << "a line reached the device that took the name";
    EXPECT_FALSE(logShows("COM49 is back")) << ioLog();
    // The line went out into the void: its missing answer is reported.
    EXPECT_EQ(takeErrorReport(3500), errorMessages[2]);

    ASSERT_TRUE(controller.restoreConnection());
    controller.clearRecord();
    pointLink(portEntry(49), controller.slavePath());
    ASSERT_TRUE(waitFor([this] { return logShows("COM49 is back: port opened again"); }, 3000)) << ioLog();
    typeLine("VM=8");
    EXPECT_TRUE(waitFor([this] { return texts(controller.receivedLines()) == std::vector<std::string>{"VM=8"}; }, 3000));
    EXPECT_EQ(pty_test::readFar(stranger, 0), "");
}

// A bare device name (the default /dev/ttyUSB0 of COM9) of a device without a
// serial number: nothing tells the device that comes back from another, so
// the port stays closed and the operator is told to choose it in Setup.
TEST_F(DeviceHangup, ABareDeviceNameIsLeftClosedAndTheOperatorIsTold) {
    fake_system::Tree tree;
    const std::filesystem::path ttyUsb0 = tree.dir() / "dev/ttyUSB0";
    pointLink(ttyUsb0, controller.slavePath());
    ScratchDirectory::writeFile(scratch.dir() / "setup.txt", std::string(setupText).replace(0, 13, "com_pump=8\r\n"));
    startProgram();
    ASSERT_EQ(core.pump.portIndex.load(), 8);
    ioLog();

    controller.dropConnection();
    ASSERT_TRUE(waitFor([this] { return logShows("COM9 hung up: port closed; not opened again by itself"); }, 3000))
        << ioLog();
    ASSERT_TRUE(waitFor([] { return !ui::headless::shownBoxes().empty(); }, 2000));
    EXPECT_EQ(boxTexts().back(), "The pump's port COM9 hung up. It is not opened again by itself, because another "
                                 "device may get its name: choose the port in Setup once the device is back.");
    sim::Pty stranger;
    ASSERT_TRUE(stranger.open());
    pointLink(ttyUsb0, stranger.slavePath());
    typeWhileGone();
    EXPECT_EQ(pty_test::readFar(stranger, 0), "");
    // Not even the device itself, back under the name: only the operator knows.
    ASSERT_TRUE(controller.restoreConnection());
    pointLink(ttyUsb0, controller.slavePath());
    controller.clearRecord();
    typeWhileGone();
    EXPECT_TRUE(texts(controller.receivedLines()).empty());
    EXPECT_FALSE(logShows("COM9 is back")) << ioLog();
    EXPECT_TRUE(running());
}

} // namespace
