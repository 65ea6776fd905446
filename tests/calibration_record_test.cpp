// Calibrating the pump head: the arithmetic with the numbers of the pump and
// gearbox tables, and calibrations.csv as another program (Python's csv
// module) reads it, kept whole when its old text cannot be read.
#include <array>
#include <cstdio>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <vector>

#include <gtest/gtest.h>

#include "pump/calibration_math.h"
#include "pump/calibration_record.h"
#include "support/scratch_directory.h"

namespace {

// A count is revolutions × 51200 × gear ratio with the fraction cut off: one turn on gearbox 1 is
// 504811.52 and gives 504811. No count comes back when the result is cut to zero (0.000001 turns
// are 0.2432 microsteps), when it exceeds 32 bits (1e6 turns on gearbox 3 are about 1.16e12), or
// when the gearbox index has no table entry, as with 7.
TEST(CalibrationMath, RevolutionCountsComeFromTheGearbox) {
    struct Case {
        double revolutions;
        int gearbox;
        std::optional<std::int32_t> count;
    };
    for (const Case& c : {Case{10, 0, 2432000}, Case{2, 2, 1527295}, Case{1, 1, 504811}, Case{250, 3, 288800000},
                          Case{0.000001, 0, std::nullopt}, Case{1e6, 3, std::nullopt}, Case{1, 7, std::nullopt}})
        EXPECT_EQ(revolutionCount(c.revolutions, c.gearbox), c.count) << c.revolutions << " on " << c.gearbox;
    // 14.915 is held in single precision: the count is short of two whole revolutions.
    EXPECT_LT(revolutionsOf(1527295, 2), 2.0);
    // The lost fraction of a microstep shifts the result by about 0.0004, which the tolerance of
    // 0.001 has to cover.
    EXPECT_NEAR(ulPerRevOf(1256.0, 1527295, 2), 628.0, 0.001);
}

TEST(CalibrationMath, MeansSpreadDensityAndBacklash) {
    // The sum 3070.5 over 3 gives 1023.5. The squared differences 0.04, 0.49 and 0.25 add up to
    // 0.78; divided by 2 and rooted they give 0.6245, while dividing by 3 would give 0.51.
    const MeasurementSummary three = summarise(std::vector<double>{1023.7, 1022.8, 1024.0});
    EXPECT_EQ(three.count, 3);
    EXPECT_NEAR(three.mean, 1023.5, 1e-9);
    ASSERT_TRUE(three.standardDeviation);
    EXPECT_NEAR(*three.standardDeviation, 0.6245, 1e-4); // the sample deviation, n - 1
    // With one value n - 1 is zero, so the deviation stays unset instead of becoming a division by
    // zero.
    EXPECT_FALSE(summarise(std::vector<double>{5.0}).standardDeviation);
    EXPECT_EQ(summarise({}).count, 0);

    EXPECT_NEAR(massToUl(998.2, waterDensityGPerMl), 1000.0, 1e-9);
    EXPECT_NEAR(deviationPercent(102.37, 1), 2.37, 1e-9);
    EXPECT_EQ(defaultRevolutions(0), 250.0);
    EXPECT_EQ(defaultRevolutions(2), 2.0);

    // 25 steps of 10 microsteps, the front moved in the last: 240 microsteps
    // of 100 / 243200 uL each.
    EXPECT_NEAR(backlashFromSteps(250, 10, 100.0, 0), 240 * 100.0 / 243200.0, 1e-12);
    // The first step is subtracted from the total, so 10 microsteps in steps of 10 leave nothing.
    EXPECT_EQ(backlashFromSteps(10, 10, 100.0, 0), 0.0) << "moved in the first step: no play seen";
    EXPECT_NEAR(backlashFromPair(20.4, 17.9), 2.5, 1e-12);
}

// Googletest builds a new fixture for each test, so each starts with its own scratch directory and
// without a calibration file.
class CalibrationFile : public ::testing::Test {
  protected:
    std::string path() const { return (scratch.dir() / calibrationFileName).string(); }

    // The file as Python's csv module reads it: one line per row, the fields joined by "|".
    std::vector<std::string> readByPython() const {
        // newline='' hands the line ends to the csv module untouched, as it expects; the path
        // arrives as sys.argv[1].
        const std::string command = "python3 -c \"import csv,sys\n"
                                    "with open(sys.argv[1], newline='') as f:\n"
                                    "    for row in csv.reader(f): print('|'.join(row))\" " +
                                    path();
        FILE* pipe = popen(command.c_str(), "r");
        EXPECT_NE(pipe, nullptr);
        std::vector<std::string> rows;
        // EXPECT_NE does not end the function, so a failed popen has to return before fgets uses
        // the null pipe.
        if (pipe == nullptr) return rows;
        std::array<char, 1024> line{};
        // One fgets call takes at most 1023 characters; a longer row would arrive as several
        // entries and upset the row counts.
        while (std::fgets(line.data(), line.size(), pipe) != nullptr) {
            std::string row = line.data();
            if (!row.empty() && row.back() == '\n') row.pop_back();
            rows.push_back(row);
        }
        // The exit status is not zero when python3 cannot be started or the script raises an
        // error.
        EXPECT_EQ(pclose(pipe), 0) << "python3 read the file";
        return rows;
    }

    // Sets every column of the file. The mean, spread and deviation are fixed numbers that fit
    // 1023.7, 1022.8 and 1024.0 over 10 turns; they do not follow the volumes passed in.
    static CalibrationRecord full(const std::vector<double>& volumes) {
        CalibrationRecord r;
        r.at = 1767225600; // a fixed moment; its local text depends on the zone
        r.pumpSize = 1;
        r.gearbox = 0;
        r.revolutions = 10;
        r.microsteps = 2432000;
        r.flowUlPerMin = 1000;
        r.volumesUl = volumes;
        r.meanUlPerRev = 102.35;
        r.sdUlPerRev = 0.06;
        r.deviationPercent = 2.35;
        r.backlashUl = 2.5;
        return r;
    }

    ScratchDirectory scratch;
};

TEST_F(CalibrationFile, PythonsCsvReadsEveryField) {
    const std::vector<double> volumes{1023.7, 1022.8411, 1024.0};
    ASSERT_TRUE(appendCalibrationRecord(path().c_str(), full(volumes)));
    // Fields left unset here must become empty columns, not zeros.
    CalibrationRecord backlashOnly;
    backlashOnly.at = 1767225600;
    backlashOnly.pumpSize = 3;
    backlashOnly.gearbox = 2;
    backlashOnly.backlashUl = 0.25;
    ASSERT_TRUE(appendCalibrationRecord(path().c_str(), backlashOnly));

    const std::vector<std::string> rows = readByPython();
    // Two records and one header: the second append must not write the header again.
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0], "time|pump_ul_per_rev|gearbox|revolutions|microsteps|flow_ul_per_min|volumes_ul|"
                       "mean_ul_per_rev|sd_ul_per_rev|deviation_percent|backlash_ul");
    // The local time fills 19 characters, and its value depends on the zone, so it is checked by
    // its length and character set while the rest of the row is compared exactly.
    const std::string time = rows[1].substr(0, 19);
    EXPECT_EQ(time.size(), 19u);
    EXPECT_EQ(time.find_first_not_of("0123456789-: "), std::string::npos) << time;
    EXPECT_EQ(rows[1].substr(19),
              "|100|RX-GBA1|10.0000|2432000|1000.0000|1023.7000 1022.8411 1024.0000|102.3500|0.0600|2.350|2.500000");
    // Seven empty columns, revolutions to deviation, lie between the gearbox and the backlash.
    EXPECT_EQ(rows[2].substr(19), "|750|RX-GBA3||||||||0.250000");
    EXPECT_EQ(ScratchDirectory::readFile(path()).find('\n'), ScratchDirectory::readFile(path()).find('\r') + 1)
        << "lines end in CR LF";
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(scratch.dir()), std::filesystem::directory_iterator()), 1)
        << "no temporary file is left beside it";
}

TEST_F(CalibrationFile, TheWindowListsTheLastEntriesOldestFirst) {
    const std::vector<double> volumes{1000.0};
    // The backlash numbers the records 0 to 6, so the last five must run from 2 to 6.
    for (int i = 0; i < 7; ++i) {
        CalibrationRecord r = full(volumes);
        r.backlashUl = i;
        ASSERT_TRUE(appendCalibrationRecord(path().c_str(), r));
    }
    const std::vector<std::string> shown = recentCalibrations(path().c_str(), 5);
    ASSERT_EQ(shown.size(), 5u);
    // In the list the time stops at the minutes, which makes it 16 characters long instead of the
    // 19 in the file.
    EXPECT_EQ(shown.front().substr(16), "  100 uL RX-GBA1  102.3500 uL/rev +2.350 %  s.d. 0.0600  backlash 2.0000 uL");
    EXPECT_EQ(shown.back().substr(16), "  100 uL RX-GBA1  102.3500 uL/rev +2.350 %  s.d. 0.0600  backlash 6.0000 uL");
    EXPECT_TRUE(recentCalibrations((scratch.dir() / "none.csv").c_str(), 5).empty());
}

TEST_F(CalibrationFile, AnUnfinishedLastLineStaysALineOfItsOwn) {
    // The old text ends without a line end. The append has to supply one first, or the new record
    // would run on from "cut" and Python would see two rows instead of three.
    ScratchDirectory::writeFile(path(), std::string(calibrationRecordHeader) + "\r\nhand-written,cut");
    const std::vector<double> volumes{1000.0};
    ASSERT_TRUE(appendCalibrationRecord(path().c_str(), full(volumes)));
    const std::vector<std::string> rows = readByPython();
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[1], "hand-written|cut");
    EXPECT_EQ(rows[2].substr(19, 12), "|100|RX-GBA1");
}

TEST_F(CalibrationFile, AFileThatCannotBeReadIsNeverReplaced) {
    const std::vector<double> volumes{1000.0};
    // A folder or a FIFO in its place: nothing written, nothing blocks.
    std::filesystem::create_directory(path());
    EXPECT_FALSE(appendCalibrationRecord(path().c_str(), full(volumes)));
    EXPECT_TRUE(std::filesystem::is_directory(path()));
    std::filesystem::remove(path());
    // Opening a FIFO to read normally waits for a writer, and here there is none, so a plain open
    // would hang both the append and the listing below.
    ASSERT_EQ(mkfifo(path().c_str(), 0600), 0);
    EXPECT_FALSE(appendCalibrationRecord(path().c_str(), full(volumes)));
    EXPECT_TRUE(std::filesystem::is_fifo(path()));
    EXPECT_TRUE(recentCalibrations(path().c_str(), 5).empty());
}

} // namespace
