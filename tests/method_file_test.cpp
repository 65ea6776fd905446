#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/core.h"
#include "method/method_file.h"
#include "method/method_table.h"
#include "support/file_size_limit.h"
#include "support/scratch_directory.h"

namespace {

const std::string header = ";...PX pump method file...Do not edit!...";
const std::string exampleFile = header + "\r\n" + "Aspirate|10.0000|100|0|false\r\n" +
                                "Multi Valve|3|CW|5|true\r\n";

std::string rowLine(int r) {
    const MethodRow& row = core.methodTable.rows[static_cast<std::size_t>(r)];
    return std::string(fieldText(row.action)) + "|" + std::string(fieldText(row.amount)) + "|" +
           std::string(fieldText(row.rate)) + "|" + std::string(fieldText(row.wait)) + "|" +
           std::string(fieldText(row.event));
}

class MethodFileTest : public ::testing::Test {
  protected:
    void SetUp() override { core.methodTable.rows.fill(MethodRow{}); }
    void TearDown() override {
        core.methodTable.rows.fill(MethodRow{});
        core.methodTable.stepCount = 0;
    }
    int readText(const std::string& bytes) {
        ScratchDirectory::writeFile("m.pmf", bytes);
        return readMethodFile(core.methodTable, "m.pmf");
    }
    ScratchDirectory scratch;
};

TEST_F(MethodFileTest, HeaderIsFortyOneCharacters) {
    EXPECT_EQ(methodFileHeader.size(), 41u);
    EXPECT_EQ(methodFileHeader, header);
}

TEST_F(MethodFileTest, ReadsAndWritesTheExampleByteForByte) {
    ASSERT_EQ(readText(exampleFile), 2);
    EXPECT_EQ(rowLine(0), "Aspirate|10.0000|100|0|false");
    EXPECT_EQ(rowLine(1), "Multi Valve|3|CW|5|true");
    ASSERT_EQ(writeMethodFile(core.methodTable, "out.pmf", 2), 1);
    EXPECT_EQ(ScratchDirectory::readFile("out.pmf"), exampleFile);
}

TEST_F(MethodFileTest, FullTableRoundTrips) {
    for (int r = 0; r < methodRowCount; ++r) {
        MethodRow& row = core.methodTable.rows[static_cast<std::size_t>(r)];
        setField(row.action, r % 2 ? "Dispense" : "2 Pos.Valve");
        setField(row.amount, std::to_string(r));
        setField(row.rate, "1234567890123456789");
        setField(row.wait, "0");
        setField(row.event, "false");
    }
    const auto written = core.methodTable.rows;
    ASSERT_EQ(writeMethodFile(core.methodTable, "all.pmf", methodRowCount), 1);
    core.methodTable.rows.fill(MethodRow{});
    EXPECT_EQ(readMethodFile(core.methodTable, "all.pmf"), methodRowCount);
    EXPECT_EQ(core.methodTable.rows, written);
}

TEST_F(MethodFileTest, LooserReadingRules) {
    const std::string row = "Aspirate|10.0000|100|0|false";
    struct Case {
        const char* what;
        std::string bytes;
        int rows;
        const char* firstRow;
    } const cases[] = {
        {"LF only", header + "\n" + row + "\n" + row + "\n", 2, row.c_str()},
        {"CR only", header + "\r" + row + "\r" + row + "\r", 2, row.c_str()},
        {"blank lines and comments anywhere",
         "\n\r\n" + header + "\r\n;x|y\r\n" + row + "\r\n\r\n;" + row + "\n" + row + "\n", 2,
         row.c_str()},
        {"no header at all", row + "\r\n", 1, row.c_str()},
        {"six fields", "Wash|1|2|3|true|extra|more\r\n", 1, "Wash|1|2|3|true"},
        {"text after the fifth bar", "Wash|1|2|3|true|\r\n", 1, "Wash|1|2|3|true"},
        {"blanks stay part of a field", "Aspirate |1| 2|3|t\r\n", 1, "Aspirate |1| 2|3|t"},
        {"unknown action loads", "Valve|1|2|3|t\r\n", 1, "Valve|1|2|3|t"},
        {"final line without line end", row + "\r\n" + "Wash|1|2|3|true", 1, row.c_str()},
        {"NUL ends the last field", std::string("Wash|1|2|3|tr\0ue\r\n", 18), 1, "Wash|1|2|3|tr"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        core.methodTable.rows.fill(MethodRow{});
        EXPECT_EQ(readText(c.bytes), c.rows);
        EXPECT_EQ(rowLine(0), c.firstRow);
    }
}

TEST_F(MethodFileTest, LongLinesAreCutWithoutHarm) {
    const std::string fields = "Wash|1|2|3|true|";
    const std::string twoHundred = fields + std::string(200 - fields.size(), 'x');
    EXPECT_EQ(readText(twoHundred + "\r\n" + twoHundred + "\n"), 2);
    EXPECT_EQ(rowLine(1), "Wash|1|2|3|true");
    EXPECT_EQ(readText(std::string(200, 'x') + "\r\n"), 0);
}

TEST_F(MethodFileTest, MalformedFilesReadAsZero) {
    const std::string good = "Aspirate|10.0000|100|0|false\r\n";
    struct Case {
        const char* what;
        std::string bytes;
    } const cases[] = {
        {"four fields", good + "Wash|1|2|3\r\n"},
        {"two bars in a row", good + "Wash|1||3|true\r\n"},
        {"empty fifth field", good + "Wash|1|2|3|\r\n"},
        {"blanks only", good + "   \r\n"},
        {"NUL first", good + std::string("\0Wash|1|2|3|t\r\n", 15)},
        {"field of 20 characters", good + "Wash|12345678901234567890|2|3|t\r\n"},
        {"header only", header + "\r\n"},
        {"empty file", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(readText(c.bytes), 0);
    }
    EXPECT_EQ(readMethodFile(core.methodTable, "no such file.pmf"), 0);
}

// Every field a row's kind reads as a number must be one, read whole: the
// decoding's longest prefix would otherwise run a number the file never said.
TEST_F(MethodFileTest, ANumberThatIsNotReadWholeRefusesTheFile) {
    struct Case {
        const char* row;
        const char* problem; // empty: the file is read
    } const cases[] = {
        {"Aspirate|1,5|600|0|false", "line 2: volume '1,5' is not a number: use a decimal point"},
        {"Dispense|1.5|600,5|0|false", "line 2: rate '600,5' is not a number: use a decimal point"},
        {"Wash|1.5|600|1,5|false", "line 2: wait '1,5' is not a whole number of seconds"},
        {"Wash|1.5|600|2.9|false", "line 2: wait '2.9' is not a whole number of seconds"},
        {"Wash|1.5|600|1e3|false", "line 2: wait '1e3' is not a whole number of seconds"},
        {"Aspirate|1 uL|600|0|false", "line 2: volume '1 uL' is not a number"},
        {"Aspirate|1,000.5|600|0|false", "line 2: volume '1,000.5' is not a number"},
        {"Aspirate|0x10|600|0|false", "line 2: volume '0x10' is not a number"},
        {"Aspirate|inf|600|0|false", "line 2: volume 'inf' is not a number"},
        {"Aspirate|nan|600|0|false", "line 2: volume 'nan' is not a number"},
        {"Aspirate|1e999|600|0|false", "line 2: volume '1e999' is too large"},
        {"Aspirate|.|600|0|false", "line 2: volume '.' is not a number"},
        {"Multi Valve|3,0|CW|0|false", "line 2: valve position '3,0' is not a whole number"},
        {"2 Pos.Valve|1.5|Short|0|false", "line 2: valve position '1.5' is not a whole number"},
        // What the decoding reads whole passes, the valves' direction texts included.
        {"Aspirate| 1.5 |\t600.5|2.00|false", ""},
        {"Dispense|-5|1e2|-3|true", ""},
        {"Aspirate|.5|+600.|0|false", ""},
        {"Multi Valve|16|CCW|0|true", ""},
        {"2 Pos.Valve|2|anything|0|false", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.row);
        const std::string bytes = header + "\r\n" + c.row + "\r\n";
        EXPECT_EQ(readText(bytes), *c.problem ? 0 : 1);
        EXPECT_EQ(methodFileProblem(core.methodTable, "m.pmf"), c.problem);
        EXPECT_EQ(methodTextProblem(core.methodTable, bytes), c.problem);
    }
}

// The line an editor shows: blank lines count, and CR LF ends one line.
TEST_F(MethodFileTest, TheRefusedLineIsNumberedAsAnEditorNumbersIt) {
    const std::string good = "Aspirate|10.0000|100|0|false";
    const std::string bad = "Aspirate|1,5|600|0|false";
    struct Case {
        const char* what;
        std::string bytes;
        const char* problem;
    } const cases[] = {
        {"CR LF and a blank line", header + "\r\n\r\n" + good + "\r\n" + bad + "\r\n",
         "line 4: volume '1,5' is not a number: use a decimal point"},
        {"LF only", header + "\n" + good + "\n\n\n" + bad + "\n",
         "line 5: volume '1,5' is not a number: use a decimal point"},
        {"CR only", good + "\r" + bad + "\r", "line 2: volume '1,5' is not a number: use a decimal point"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(methodTextProblem(core.methodTable, c.bytes), c.problem);
    }
}

TEST_F(MethodFileTest, RowsBeforeABadLineStayInTheTable) {
    EXPECT_EQ(readText("Wash|1|2|3|t\r\nbad\r\n"), 0);
    EXPECT_EQ(rowLine(0), "Wash|1|2|3|t");
}

TEST_F(MethodFileTest, MoreThan99RowsReadAsZeroWithoutWritingPastTheTable) {
    std::string bytes = header + "\r\n";
    for (int r = 0; r <= methodRowCount; ++r) bytes += "Wash|" + std::to_string(r) + "|2|3|t\r\n";
    EXPECT_EQ(readText(bytes), 0);
    EXPECT_EQ(rowLine(lastMethodRow), "Wash|98|2|3|t");
}

TEST_F(MethodFileTest, EmptyMethodWritesTheHeaderOnly) {
    ASSERT_EQ(writeMethodFile(core.methodTable, "empty.pmf", 0), 1);
    EXPECT_EQ(ScratchDirectory::readFile("empty.pmf"), header + "\r\n");
    EXPECT_EQ(readMethodFile(core.methodTable, "empty.pmf"), 0);
}

TEST_F(MethodFileTest, FailedWriteReturnsZeroAndKeepsTheOldFile) {
    EXPECT_EQ(writeMethodFile(core.methodTable, "missing/folder/x.pmf", 0), 0);
    ScratchDirectory::writeFile("old.pmf", exampleFile);
    {
        const FileSizeLimit limit(16); // the header does not fit
        EXPECT_EQ(writeMethodFile(core.methodTable, "old.pmf", 0), 0);
    }
    EXPECT_EQ(ScratchDirectory::readFile("old.pmf"), exampleFile);
    EXPECT_EQ(scratch.names(), std::vector<std::string>{"old.pmf"});
}

TEST_F(MethodFileTest, ReplacingLeavesNoTemporaryFile) {
    ScratchDirectory::writeFile("old.pmf", exampleFile);
    ASSERT_EQ(writeMethodFile(core.methodTable, "old.pmf", 0), 1);
    EXPECT_EQ(ScratchDirectory::readFile("old.pmf"), header + "\r\n");
    EXPECT_EQ(scratch.names(), std::vector<std::string>{"old.pmf"});
}

TEST(MethodFileNameTest, SaveAsNamesEndInPmf) {
    struct Case {
        const char* chosen;
        const char* path;
    } const cases[] = {
        {"/home/op/run", "/home/op/run.pmf"},
        {"/home/op/run.txt", "/home/op/run.pmf"},
        {"/home/op/a.b.pmf", "/home/op/a.pmf"},
        {"/home/my.data/run", "/home/my.data/run.pmf"},
        {"run", "run.pmf"},
    };
    for (const auto& c : cases) {
        std::array<char, 161> out{};
        ASSERT_TRUE(methodFilePathFor(c.chosen, out)) << c.chosen;
        EXPECT_STREQ(out.data(), c.path);
    }
}

TEST(MethodFileNameTest, SaveAsRefusesAPathThatWouldNotFit) {
    std::array<char, 161> out{};
    out[0] = 'k';
    const std::string fits = "/" + std::string(155, 'a');
    EXPECT_TRUE(methodFilePathFor(fits, out));
    EXPECT_EQ(std::string(out.data()), fits + ".pmf");
    out[0] = 'k';
    EXPECT_FALSE(methodFilePathFor(fits + "a.x", out));
    EXPECT_EQ(out[0], 'k');
}

TEST(MethodFileNameTest, TitleIsTheNameAfterTheLastSlash) {
    MethodFileTitle title{};
    methodFileTitleFor("/home/my.data/run.pmf", title);
    EXPECT_STREQ(title.data(), "run.pmf");
    methodFileTitleFor("plain", title);
    EXPECT_STREQ(title.data(), "plain");
    methodFileTitleFor("/x/" + std::string(100, 'n'), title);
    EXPECT_EQ(std::string(title.data()), std::string(80, 'n'));
    // 80 characters, however many bytes each takes; none is cut in two.
    std::string wide;
    for (int i = 0; i < 81; ++i) wide += i % 2 ? "\xc2\xb5" : "\xf0\x9f\xa7\xaa";
    methodFileTitleFor(wide, title);
    EXPECT_EQ(std::string(title.data()), wide.substr(0, wide.size() - 4));
    EXPECT_EQ(utf8Characters(title.data()), 80u);
}

} // namespace
