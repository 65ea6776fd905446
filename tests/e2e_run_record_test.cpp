// The run record written by the whole program against the simulated pump and
// valve: one line per event in the order things happened, the serial lines in
// it the very lines on the wire, a pump time-out and a Reset in it, and the
// settings and the method's SHA-256 in its head.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <sstream>

#include "core/core.h"
#include "record/run_events.h"
#include "record/run_record_format.h"
#include "record/run_record_reader.h"
#include "record/run_recorder.h"
#include "support/e2e_program.h"

namespace {

using namespace std::chrono;

// The move takes 1 s of device time (50 ms here); the valve turns between.
constexpr const char* methodRows = "Aspirate|10.0000|600|0|false\r\n"
                                   "Multi Valve|3|CW|0|false\r\n"
                                   "Dispense|10.0000|600|0|false\r\n";

struct Record {
    std::vector<std::vector<std::string>> head;
    std::vector<std::vector<std::string>> events;

    std::string value(const std::string& key) const {
        for (const auto& row : head)
            if (row.size() > 1 && row[0] == key) return row[1];
        return "<missing>";
    }
    std::vector<std::string> wireLines(const std::string& device) const {
        std::vector<std::string> lines;
        for (const auto& e : events)
            if (e[2] == "out" && e[14] == device) lines.push_back(e[15]);
        return lines;
    }
};

// The head holds each "about" line as its key and values.
Record readRecord(const std::string& path) {
    std::string why;
    const std::optional<RunRecordContents> contents = readRunRecord(path, why);
    EXPECT_TRUE(contents) << why;
    Record record;
    if (!contents) return record;
    for (const auto& [key, values] : contents->about) {
        std::vector<std::string> item{key};
        item.insert(item.end(), values.begin(), values.end());
        record.head.push_back(std::move(item));
    }
    record.events = contents->events;
    return record;
}

// What Python's csv.DictReader makes of the file as it is: the column names,
// and for each line the event and whether it has just those columns.
std::string dictReaderView(const std::string& path) {
    const std::string script = "import csv,sys\n"
                               "r = csv.DictReader(open(sys.argv[1], newline=''))\n"
                               "rows = list(r)\n"
                               "print(','.join(r.fieldnames))\n"
                               "print(all(None not in row and None not in row.values() for row in rows))\n"
                               "print(rows[0]['event'], rows[0]['line'].split('=')[0])\n"
                               "print(next(row['event'] for row in rows if row['event'] != 'about'))\n";
    std::FILE* pipe = popen(("python3 -c \"" + script + "\" '" + path + "'").c_str(), "r");
    if (pipe == nullptr) return "no python3";
    std::array<char, 1024> out{};
    const std::size_t got = std::fread(out.data(), 1, out.size() - 1, pipe);
    pclose(pipe);
    return std::string(out.data(), got);
}

std::string sha256sumOf(const std::string& path) {
    std::FILE* pipe = popen(("sha256sum '" + path + "'").c_str(), "r");
    std::array<char, 65> digest{};
    if (pipe == nullptr) return {};
    const std::size_t got = std::fread(digest.data(), 1, 64, pipe);
    pclose(pipe);
    return std::string(digest.data(), got);
}

class RunRecord : public e2e::ProgramFixture {};

TEST_F(RunRecord, LinesFollowTheWireRowForRowThroughATimeOutAndAReset) {
    ScratchDirectory::writeFile(scratch.dir() / "setup.txt", std::string(e2e::setupText) + "run_record_traffic=1\r\n");
    startProgram();
    ASSERT_TRUE(initialisePump());
    const ui::Handle method = openMethod(methodRows);
    ASSERT_NE(method, ui::nullHandle);
    serveFor(300);
    controller.clearRecord();
    actuator.clearRecord();
    click(method, methodctl::repeat);
    const auto runClicked = steady_clock::now();
    click(method, methodctl::run);

    // Two repetitions: four pump lines and one valve line each.
    ASSERT_TRUE(waitForTexts(controller, 8, 10000));
    ASSERT_TRUE(waitForTexts(actuator, 2, 10000));
    // Without Repeat the method runs to its end.
    click(method, methodctl::repeat);
    ASSERT_TRUE(waitFor([] {
        return core.currentStep.load() == 2 && core.motionState.pumpMoving.load() == 0 &&
               core.pump.queueHead.load() == core.pump.queueTail.load() && core.pump.ready.load() == 1;
    }, 15000));
    // A line typed meanwhile is answered late: one time-out, in the record too.
    controller.setReplyDelayMs(3500);
    typeLine("PR MV");
    EXPECT_NE(takeErrorReport(8000), "");
    controller.setReplyDelayMs(0);
    serveFor(200);
    click(method, methodctl::reset);
    serveFor(200);
    flushRunRecorder();

    const std::string path = lastRunRecordPath();
    ASSERT_FALSE(path.empty());
    EXPECT_EQ(std::filesystem::path(path).parent_path(), scratch.dir() / "runs");
    EXPECT_NE(path.find("_run.csv"), std::string::npos);
    const Record record = readRecord(path);

    EXPECT_EQ(record.value("method_sha256"), sha256sumOf((scratch.dir() / "run.pmf").string()));
    EXPECT_EQ(record.value("pump_port"), "COM49");
    EXPECT_EQ(record.value("pump_size_ul"), "100");
    EXPECT_EQ(record.value("displacement_ul_per_rev"), "100.0000");
    EXPECT_EQ(record.value("traffic"), "recorded");
    EXPECT_EQ(dictReaderView(path), std::string(runRecordColumns) + "\nTrue\nabout program\nrun\n");

    ASSERT_GE(record.events.size(), 10u);
    for (const auto& e : record.events) ASSERT_EQ(e.size(), 16u) << e[0];
    EXPECT_EQ(record.events.front()[2], "run");
    EXPECT_EQ(record.events.back()[2], "reset");
    const auto has = [&](const std::string& what) {
        return std::any_of(record.events.begin(), record.events.end(), [&](const auto& e) { return e[2] == what; });
    };
    EXPECT_TRUE(has("pump time-out"));
    EXPECT_TRUE(has("motion started"));
    EXPECT_TRUE(has("motion ended"));
    EXPECT_TRUE(has("end"));

    // The serial lines of the record are the lines on the wire, in their
    // order, up to the stop line that Reset sent as the record ended: that
    // line is in the record when it went out before the record's end.
    std::vector<std::string> pumpWire = e2e::texts(controller.receivedLines());
    ASSERT_FALSE(pumpWire.empty());
    EXPECT_EQ(pumpWire.back(), "SL=0");
    std::vector<std::string> recorded = record.wireLines("pump");
    if (recorded.size() == pumpWire.size()) {
        EXPECT_EQ(recorded.back(), "SL=0");
    }
    pumpWire.pop_back();
    if (recorded.size() == pumpWire.size() + 1) recorded.pop_back();
    EXPECT_EQ(recorded, pumpWire);
    EXPECT_EQ(record.wireLines("valve"), e2e::texts(actuator.receivedLines()));

    // Each line out stands at the moment it reached the device, within a pass.
    std::vector<double> wireSeconds;
    for (const sim::ReceivedLine& line : controller.receivedLines())
        if (!line.text.empty()) wireSeconds.push_back(duration<double>(line.at - runClicked).count());
    std::size_t next = 0;
    double worst = 0.0;
    for (const auto& e : record.events) {
        if (e[2] != "out" || e[14] != "pump" || next >= wireSeconds.size()) continue;
        worst = std::max(worst, std::abs(std::stod(e[1]) - wireSeconds[next++]));
    }
    RecordProperty("worst_wire_offset_ms", static_cast<int>(worst * 1000));
    EXPECT_LT(worst, 0.050);

    // Rows start in the table's order, and a pump row's two lines follow its start.
    int rowsStarted = 0;
    for (std::size_t i = 0; i < record.events.size(); ++i) {
        const auto& e = record.events[i];
        if (e[2] != "row started") continue;
        EXPECT_EQ(e[4], std::to_string(rowsStarted % 3 + 1));
        ++rowsStarted;
        if (e[5] != "Aspirate" && e[5] != "Dispense") continue;
        std::vector<std::string> after;
        for (std::size_t j = i + 1; j < record.events.size() && after.size() < 2; ++j)
            if (record.events[j][2] == "out" && record.events[j][14] == "pump") after.push_back(record.events[j][15]);
        EXPECT_EQ(after, (std::vector<std::string>{"VM=24320", e[5] == "Aspirate" ? "MR=-24320" : "MR=24320"}));
    }
    EXPECT_GE(rowsStarted, 6);
    EXPECT_EQ(rowsStarted % 3, 0) << "the method ended on its last row";

    // Every repetition moved 10 uL each way.
    const auto& last = record.events.back();
    EXPECT_EQ(std::stod(last[12]), 10.0 * rowsStarted / 3);
    EXPECT_EQ(std::stod(last[13]), 10.0 * rowsStarted / 3);
}

TEST_F(RunRecord, SwitchedOffInSetupTxtWritesNothing) {
    ScratchDirectory::writeFile(scratch.dir() / "setup.txt", std::string(e2e::setupText) + "run_record=0\r\n");
    startProgram();
    const ui::Handle method = runWithRepeat(methodRows);
    ASSERT_NE(method, ui::nullHandle);
    ASSERT_TRUE(waitForTexts(controller, 2, 5000));
    click(method, methodctl::reset);
    flushRunRecorder();
    EXPECT_FALSE(std::filesystem::exists(scratch.dir() / "runs"));
    closeProgram();
    EXPECT_NE(ScratchDirectory::readFile(scratch.dir() / "setup.txt").find("run_record=0\r\n"), std::string::npos);
}

} // namespace
