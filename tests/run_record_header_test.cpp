// The run record's header made from the snapshot taken as the run began:
// every line in its place, the method file's hash and the port's device found
// when it is written, and what the lines say where there is nothing to tell.
#include <gtest/gtest.h>

#include "platform/port/device_path.h"
#include "record/run_record_header.h"
#include "support/scratch_directory.h"

namespace {

// The base snapshot that each test alters. The valve port, the backlash and the repetition limit
// keep their defaults, which the header shows as "none", "disabled" and, with Repeat ticked,
// "until reset".
RunSnapshot savedMethodOnOnePort(const std::string& methodFile) {
    RunSnapshot snapshot;
    snapshot.version = "1.0";
    snapshot.wallUs = 0;
    snapshot.auditTrail = {7, "c0ffee"};
    snapshot.methodFile = methodFile;
    snapshot.steps = 2;
    snapshot.rows = {{"Dispense", "10", "5", "0", ""}, {"Valve", "3", "", "2", "Y"}};
    snapshot.repeatTicked = true;
    snapshot.pumpPort = {2, "COM3", "open"};
    snapshot.pumpSizeUl = "100";
    snapshot.gearbox = "RX-GBA2";
    // A float does not hold 100.55 exactly; the four decimals of the header line hide that.
    snapshot.displacement = RunSnapshot::Displacement{100.55f, true};
    snapshot.stepsPerUl = 123.4567891;
    // Needs the eight decimals its line is expected to have: with six, as the maximum flows get,
    // it would read 0.000083.
    snapshot.minFlowUlPerSec = 0.00008333;
    snapshot.maxFlowUlPerSec = 166.667;
    snapshot.maxFlowUlPerMin = 10000.02;
    snapshot.trafficRecorded = true;
    return snapshot;
}

TEST(RunRecordHeader, SaysWhatTheSnapshotHoldsInItsOrder) {
    const ScratchDirectory scratch;
    // The file must exist before the header is made, because the hash is taken from its contents
    // then. The expected hash is the well-known SHA-256 of "abc".
    ScratchDirectory::writeFile(scratch.dir() / "m.pmf", "abc");
    const std::string file = (scratch.dir() / "m.pmf").string();
    port::DevicePath device{};
    // Whether COM3 leads to a device depends on the machine, so the expectation asks the same
    // lookup and falls back to an empty path.
    const std::string devicePath = port::devicePath(2, device) ? device.data() : "";

    // Compared as a whole, so a line added, dropped or moved fails the test. Rows are numbered
    // from 1 in front of their five cells.
    const RunHeader expected{
        {"program", {"DOSEL", "1.0"}},
        {"started", {isoTime(0)}},
        {"audit_trail", {"7", "c0ffee"}},
        {"method_file", {file}},
        {"method_sha256", {"ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"}},
        {"method_changed_since_saved", {"no"}},
        {"steps", {"2"}},
        {"repeat", {"ticked"}},
        {"repetitions", {"until reset"}},
        {"pump_port", {"COM3", devicePath, "open"}},
        {"valve_port", {"none", ""}},
        {"pump_size_ul", {"100"}},
        {"gearbox", {"RX-GBA2"}},
        {"displacement_ul_per_rev", {"100.5500", "measured"}},
        {"backlash_ul", {"disabled"}},
        {"steps_per_ul", {"123.456789"}},
        {"min_flow_ul_per_sec", {"0.00008333"}},
        {"max_flow_ul_per_sec", {"166.667000"}},
        {"max_flow_ul_per_min", {"10000.020000"}},
        {"traffic", {"recorded"}},
        {"method_row", {"1", "Dispense", "10", "5", "0", ""}},
        {"method_row", {"2", "Valve", "3", "", "2", "Y"}},
    };
    EXPECT_EQ(runRecordHeader(savedMethodOnOnePort(file)), expected);
}

std::vector<std::string> valueOf(const RunHeader& header, std::string_view key) {
    for (const auto& [name, values] : header)
        if (name == key) return values;
    return {"(missing)"};
}

TEST(RunRecordHeader, LinesWithNothingToTell) {
    // An empty path means the method was never saved: its file and hash lines stay but are empty,
    // and it counts as changed.
    RunSnapshot unsaved = savedMethodOnOnePort("");
    unsaved.pumpSizeUl.reset();
    unsaved.gearbox.reset();
    unsaved.displacement.reset();
    unsaved.backlashUl = 0.5;
    const RunHeader header = runRecordHeader(unsaved);
    EXPECT_EQ(valueOf(header, "method_file"), std::vector<std::string>{""});
    EXPECT_EQ(valueOf(header, "method_sha256"), std::vector<std::string>{""});
    EXPECT_EQ(valueOf(header, "method_changed_since_saved"), std::vector<std::string>{"yes"});
    EXPECT_EQ(valueOf(header, "pump_size_ul"), std::vector<std::string>{"none"});
    EXPECT_EQ(valueOf(header, "gearbox"), std::vector<std::string>{"none"});
    // Without a displacement the whole line is left out, unlike the pump size and gearbox, which
    // say "none".
    EXPECT_EQ(valueOf(header, "displacement_ul_per_rev"), std::vector<std::string>{"(missing)"});
    EXPECT_EQ(valueOf(header, "backlash_ul"), std::vector<std::string>{"0.5000"});

    // A saved file that is gone since has no hash; the method is taken as saved.
    RunSnapshot gone = savedMethodOnOnePort("/nonexistent/m.pmf");
    EXPECT_EQ(valueOf(runRecordHeader(gone), "method_sha256"), std::vector<std::string>{""});
    EXPECT_EQ(valueOf(runRecordHeader(gone), "method_changed_since_saved"), std::vector<std::string>{"no"});

    // A limit above 0 wins whether or not Repeat is ticked; only at 0 does the box decide between
    // one repetition and running until reset.
    const struct {
        int limit;
        bool ticked;
        std::string_view repetitions;
    } cases[] = {{0, false, "1"}, {0, true, "until reset"}, {3, false, "3"}, {3, true, "3"}};
    for (const auto& c : cases) {
        RunSnapshot counted = savedMethodOnOnePort("");
        counted.repetitionLimit = c.limit;
        // Set in every case, because the base snapshot has Repeat ticked.
        counted.repeatTicked = c.ticked;
        EXPECT_EQ(valueOf(runRecordHeader(counted), "repetitions"), std::vector<std::string>{std::string(c.repetitions)})
            << c.limit << " " << c.ticked;
    }
}

} // namespace
