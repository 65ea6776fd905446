// A run record as a workbook: numbers stand as numbers and the time of day as
// a date and time in the sheet's XML itself, so no spreadsheet has to guess;
// LibreOffice in a German locale takes them back with their values. Records
// of earlier builds convert too.
#include <cstdio>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "record/run_record_format.h"
#include "record/run_record_reader.h"
#include "record/run_record_xlsx.h"
#include "support/libreoffice.h"
#include "support/sample_run_record.h"
#include "support/scratch_directory.h"

namespace {

namespace fs = std::filesystem;

// The events sheet's cells of rows 2 and 3 as "A2 n 46378.4..." (n: number,
// s: shared string, with the style index of a number format when one is set).
constexpr const char* cellDump = R"py(
import re, sys, zipfile
z = zipfile.ZipFile(sys.argv[1])
names = z.namelist()
book = z.read('xl/workbook.xml').decode()
print(' '.join(re.findall(r'<sheet name="([^"]+)"', book)))
sheet = z.read('xl/worksheets/sheet1.xml').decode()
for ref, attrs, value in re.findall(r'<c r="([A-P][23])"([^>]*)>(?:<v>([^<]*)</v>)?', sheet):
    kind = 's' if 't="s"' in attrs else 'n'
    style = 'styled' if ' s="' in attrs else ''
    print(ref, kind, style, value if kind == 'n' else '')
)py";

TEST(RunRecordXlsx, NumbersAndTimesAreTypedInTheSheet) {
    ScratchDirectory scratch;
    const fs::path record = scratch.dir() / "run.csv";
    ScratchDirectory::writeFile(record, sampleRunRecordText());
    std::string why;
    ASSERT_TRUE(writeRunRecordXlsx(record, scratch.dir() / "run.xlsx", why)) << why;
    EXPECT_FALSE(fs::exists(scratch.dir() / "run.xlsx.part"));
    ScratchDirectory::writeFile(scratch.dir() / "dump.py", cellDump);
    const std::string cells = shellOutput("python3 dump.py run.xlsx");
    EXPECT_NE(cells.find("events about\n"), std::string::npos) << cells;
    // Row 2, "run": a styled number (the date and time), seconds 0, the event as text.
    EXPECT_NE(cells.find("A2 n styled 4"), std::string::npos) << cells;
    EXPECT_NE(cells.find("B2 n  0\n"), std::string::npos) << cells;
    EXPECT_NE(cells.find("C2 s  \n"), std::string::npos) << cells;
    // Row 3, the row started: its row number, volume and rate are numbers.
    EXPECT_NE(cells.find("E3 n  1\n"), std::string::npos) << cells;
    EXPECT_NE(cells.find("G3 n  2.5\n"), std::string::npos) << cells;
    EXPECT_NE(cells.find("H3 n  60\n"), std::string::npos) << cells;

    const std::optional<RunRecordContents> read = readRunRecord(record, why);
    ASSERT_TRUE(read) << why;
    ASSERT_EQ(read->about.size(), 2u);
    EXPECT_EQ(read->about[1].second, (std::vector<std::string>{"1", "Dispense", "2.5000", "60", "0", "false"}));
    ASSERT_EQ(read->events.size(), 3u);
    EXPECT_EQ(read->events[2][1], "3.177");
    EXPECT_EQ(read->events[2][12], "2.5000");
}

TEST(RunRecordXlsx, ARecordOfAnEarlierBuildConverts) {
    ScratchDirectory scratch;
    const std::string columns(runRecordColumns);
    ScratchDirectory::writeFile(scratch.dir() / "old.csv",
                                "program,DOSEL,1.0\r\nsteps,1\r\n\r\n" + columns +
                                    "\r\n2026-12-22T09:55:29.562+00:00,0.000,run,,,,,,,,,,0.0000,0.0000,,\r\n");
    std::string why;
    const std::optional<RunRecordContents> read = readRunRecord(scratch.dir() / "old.csv", why);
    ASSERT_TRUE(read) << why;
    ASSERT_EQ(read->about.size(), 2u);
    EXPECT_EQ(read->about[0].first, "program");
    EXPECT_EQ(read->about[0].second, (std::vector<std::string>{"DOSEL", "1.0"}));
    ASSERT_EQ(read->events.size(), 1u);
    EXPECT_TRUE(writeRunRecordXlsx(scratch.dir() / "old.csv", scratch.dir() / "old.xlsx", why)) << why;
    ScratchDirectory::writeFile(scratch.dir() / "no.csv", "a,b\r\n");
    EXPECT_FALSE(writeRunRecordXlsx(scratch.dir() / "no.csv", scratch.dir() / "no.xlsx", why));
    EXPECT_NE(why.find("no line of column names"), std::string::npos) << why;
}

// LibreOffice, where it is installed, in a German locale (decimal comma):
// the csv it makes from the workbook holds the seconds 3.177 as 3,177, not 3177.
TEST(RunRecordXlsx, LibreOfficeInAGermanLocaleKeepsTheNumbers) {
    if (const std::string why = libreoffice::missing(); !why.empty()) GTEST_SKIP() << why;
    ScratchDirectory scratch;
    ScratchDirectory::writeFile(scratch.dir() / "run.csv", sampleRunRecordText());
    std::string why;
    ASSERT_TRUE(writeRunRecordXlsx(scratch.dir() / "run.csv", scratch.dir() / "run.xlsx", why)) << why;
    const std::string csv = libreoffice::germanCsv(scratch.dir() / "run.xlsx", scratch.dir());
    ASSERT_FALSE(csv.empty()) << "no csv from LibreOffice";
    EXPECT_NE(csv.find(";3,177;\"motion ended\";"), std::string::npos) << csv;
    EXPECT_NE(csv.find(";2,5;"), std::string::npos) << csv;
}

} // namespace
