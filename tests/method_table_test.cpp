/*
 * Exercises the conversion between a method's text rows and its decoded step, and the operations
 * that shift, compact and expand the table of rows. A test writes text into the global
 * core.methodTable, calls decodeRow or encodeRow with a zero-based row number, and reads the
 * result from core.workingStep or from the row's fields joined with bars. Because the step travels
 * through that global and not through a return value, the fixture empties the table and the step
 * around each test. Tests that depend on the method's length set stepCount themselves.
 */
#include <gtest/gtest.h>

#include <string>

#include "core/core.h"
#include "core/motion.h"
#include "core/working_step.h"
#include "method/method_table.h"
#include "method/step_record.h"

namespace {

// Holds bare pointers, so the strings need to live only until setRow has copied them into the row.
struct RowText {
    const char* action;
    const char* amount;
    const char* rate;
    const char* wait;
    const char* event;
};

// Fills all five fields but leaves stepCount alone, so a filled row does not count as part of the
// method until a test says so.
void setRow(int r, const RowText& t) {
    MethodRow& row = core.methodTable.rows[static_cast<std::size_t>(r)];
    setField(row.action, t.action);
    setField(row.amount, t.amount);
    setField(row.rate, t.rate);
    setField(row.wait, t.wait);
    setField(row.event, t.event);
}

// An empty row reads "||||": five empty texts with four bars between them.
std::string rowLine(int r) {
    const MethodRow& row = core.methodTable.rows[static_cast<std::size_t>(r)];
    return std::string(fieldText(row.action)) + "|" + std::string(fieldText(row.amount)) + "|" +
           std::string(fieldText(row.rate)) + "|" + std::string(fieldText(row.wait)) + "|" +
           std::string(fieldText(row.event));
}

class MethodTableTest : public ::testing::Test {
  protected:
    void SetUp() override { clear(); }
    // Decoding also writes core.currentFlowUlPerSec, for instance 0.0 for a valve row, and clear()
    // does not cover it. Without this line the value would leak into later tests.
    void TearDown() override {
        clear();
        core.currentFlowUlPerSec = 1.0;
    }
    static void clear() {
        core.methodTable.rows.fill(MethodRow{});
        core.methodTable.stepCount = 0;
        core.workingStep = StepRecord{};
    }
    // Rows named by their amount, so moves are easy to follow.
    static void fillNumbered(int count) {
        // The temporary from std::to_string lives until the end of the full expression, so its
        // c_str() stays valid for the whole setRow call.
        for (int r = 0; r < count; ++r)
            setRow(r, {"Dispense", std::to_string(r).c_str(), "60", "0", "false"});
    }
};

// Case does not matter and the rest of the word is ignored, so "apple" is as good as "Aspirate".
// Leading blanks are not skipped: " Aspirate" starts with a space and names no kind, just as
// "Valve" does with its V.
TEST_F(MethodTableTest, KindIsTakenFromTheFirstCharacterOfTheAction) {
    struct Case {
        const char* action;
        StepKind kind;
    } const cases[] = {
        {"Aspirate", StepKind::Aspirate}, {"apple", StepKind::Aspirate},
        {"Dispense", StepKind::Dispense}, {"d", StepKind::Dispense},
        {"Wash", StepKind::Wash},         {"wet", StepKind::Wash},
        {"Multi Valve", StepKind::MultiValve}, {"mx", StepKind::MultiValve},
        {"2 Pos.Valve", StepKind::TwoPosValve}, {"2", StepKind::TwoPosValve},
        {"Valve", StepKind::None},        {"", StepKind::None},
        {" Aspirate", StepKind::None},
    };
    for (const auto& c : cases) {
        setRow(0, {c.action, "1", "60", "0", "false"});
        decodeRow(0);
        EXPECT_EQ(core.workingStep.kind, c.kind) << '"' << c.action << '"';
    }
}

// Valve rows reuse the pump columns: the amount holds the position and the rate holds the
// direction word. Short, CW and CCW give 1, 2 and 3 and must match in case, so "short" gives 0. A
// two-position valve gets direction 1 whatever the word says.
TEST_F(MethodTableTest, DecodesValveRows) {
    struct Case {
        RowText row;
        int position;
        int direction;
    } const cases[] = {
        {{"Multi Valve", "3", "Short", "5", "true"}, 3, 1},
        {{"Multi Valve", "3", "CW", "5", "true"}, 3, 2},
        {{"Multi Valve", "16", "CCW", "5", "true"}, 16, 3},
        {{"Multi Valve", "3", "short", "5", "true"}, 3, 0},
        {{"Multi Valve", "3", "X", "5", "true"}, 3, 0},
        {{"2 Pos.Valve", "2", "whatever", "5", "true"}, 2, 1},
        {{"2 Pos.Valve", "1", "CCW", "5", "true"}, 1, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.row.rate);
        // Starting from 3.0 makes the later check for 0.0 prove that decoding a valve row clears
        // the flow.
        core.currentFlowUlPerSec = 3.0;
        setRow(0, c.row);
        decodeRow(0);
        EXPECT_EQ(core.workingStep.valvePosition, c.position);
        EXPECT_EQ(core.workingStep.valveDirection, c.direction);
        EXPECT_EQ(core.workingStep.volumeUl, 0.0);
        EXPECT_EQ(core.workingStep.flowUlPerSec, 0.0);
        EXPECT_EQ(core.currentFlowUlPerSec, 0.0);
        EXPECT_EQ(core.workingStep.waitMs, 5000);
        EXPECT_TRUE(core.workingStep.eventGated);
    }
}

// Numbers are read as far as they go: " 10.5xyz" gives 10.5. The wait counts whole seconds only,
// so "2.9" becomes 2 and then 2000 ms.
TEST_F(MethodTableTest, DecodesPumpRowsWithASinglePrecisionRate) {
    setRow(0, {"Aspirate", " 10.5xyz", "100.6", "2.9", "yes"});
    decodeRow(0);
    EXPECT_EQ(core.workingStep.kind, StepKind::Aspirate);
    EXPECT_EQ(core.workingStep.volumeUl, 10.5);
    // The comparison is exact, so it must take the same route as the decoder. 100.6 has no exact
    // binary form, and the float widened to double differs from the double 100.6, which would fail
    // here.
    EXPECT_EQ(core.workingStep.flowUlPerSec, static_cast<double>(100.6f) / 60.0);
    EXPECT_NEAR(core.workingStep.flowUlPerSec, 1.677, 0.001);
    EXPECT_EQ(core.currentFlowUlPerSec, core.workingStep.flowUlPerSec);
    EXPECT_EQ(core.workingStep.waitMs, 2000);
    EXPECT_TRUE(core.workingStep.eventGated);
    EXPECT_EQ(core.workingStep.valvePosition, 0);
    EXPECT_EQ(core.workingStep.valveDirection, 0);
}

// A word starting with t or y in either case gates the row; an empty text, "no" and "false" do
// not. The wait limit is a whole number of seconds: 2147483 s is 2147483000 ms and fits in 32
// bits, while one second more would pass 2147483647. Negative waits are kept and limited in the
// same way.
TEST_F(MethodTableTest, EventAndWaitRules) {
    struct Case {
        const char* wait;
        const char* event;
        int waitMs;
        bool gated;
    } const cases[] = {
        {"0", "true", 0, true},
        {"1", "True", 1000, true},
        {"1", "Y", 1000, true},
        {"1", "false", 1000, false},
        {"1", "no", 1000, false},
        {"abc", "", 0, false},
        {"-3", "t", -3000, true},
        {"2147483", "f", 2147483000, false},
        // Too long for milliseconds in 32 bits: held at the longest that fits.
        {"2147484", "f", 2147483000, false},
        {"99999999999999999999", "f", 2147483000, false},
        {"-2147484", "f", -2147483000, false},
    };
    for (const auto& c : cases) {
        setRow(0, {"Dispense", "1", "60", c.wait, c.event});
        decodeRow(0);
        EXPECT_EQ(core.workingStep.waitMs, c.waitMs) << c.wait;
        EXPECT_EQ(core.workingStep.eventGated, c.gated) << c.event;
    }
}

TEST_F(MethodTableTest, EmptyRowDecodesToNothing) {
    // Every member starts with a non-default value, so anything the decoder failed to overwrite
    // would show.
    core.workingStep = {StepKind::Wash, 1.0, 2.0, 3000, true, 4, 5};
    decodeRow(7);
    EXPECT_EQ(core.workingStep.kind, StepKind::None);
    EXPECT_EQ(core.workingStep.volumeUl, 0.0);
    EXPECT_EQ(core.workingStep.flowUlPerSec, 0.0);
    EXPECT_EQ(core.workingStep.waitMs, 0);
    EXPECT_FALSE(core.workingStep.eventGated);
    EXPECT_FALSE(isRunnableStep(core.workingStep));
}

// Volumes get four decimals, the flow goes back to a rounded rate per minute (100.6 becomes 101),
// and the wait is cut towards zero (2999 ms becomes 2, -1500 ms becomes -1). Direction 0 encodes
// as an empty text, while a two-position valve writes Short even for direction 3. A step of no
// kind still fills the pump columns behind an empty action.
TEST_F(MethodTableTest, EncodesEveryKind) {
    struct Case {
        StepRecord step;
        const char* line;
    } const cases[] = {
        {{StepKind::Dispense, 10.0, 100.0 / 60.0, 5000, true, 0, 0}, "Dispense|10.0000|100|5|true"},
        {{StepKind::Aspirate, -5.0, 100.6 / 60.0, 2999, false, 0, 0}, "Aspirate|-5.0000|101|2|false"},
        {{StepKind::Wash, 0.00005, 0.0, -1500, false, 0, 0}, "Wash|0.0001|0|-1|false"},
        {{StepKind::MultiValve, 0.0, 0.0, 0, false, 16, 3}, "Multi Valve|16|CCW|0|false"},
        {{StepKind::MultiValve, 0.0, 0.0, 0, false, 2, 0}, "Multi Valve|2||0|false"},
        {{StepKind::TwoPosValve, 0.0, 0.0, 7000, true, 2, 3}, "2 Pos.Valve|2|Short|7|true"},
        {{StepKind::None, 1.0, 1.0, 1000, false, 0, 0}, "|1.0000|60|1|false"},
    };
    for (const auto& c : cases) {
        // Old text in all five fields shows up in the result if encodeRow leaves one untouched.
        setRow(3, {"old action", "old amount", "old rate", "old wait", "old event"});
        core.workingStep = c.step;
        encodeRow(3);
        EXPECT_EQ(rowLine(3), c.line);
    }
}

// The volume's text is far longer than a field and is cut to 19 characters, the minus sign and 18
// digits, which leaves index 19 for the terminator. The rate reads "inf" because it passes through
// single precision, whose largest value is about 3.4e38.
TEST_F(MethodTableTest, ExtremeValuesStayWithinTheField) {
    core.workingStep = {StepKind::Dispense, -1e300, 1e40, 0, false, 0, 0};
    encodeRow(0);
    const MethodRow& row = core.methodTable.rows[0];
    EXPECT_EQ(fieldText(row.amount), "-100000000000000005");
    EXPECT_EQ(fieldText(row.rate), "inf");
    EXPECT_EQ(row.amount[19], '\0');
}

// The round trip loses precision: a row that is decoded and encoded again keeps neither the
// decimals of its rate nor those of its wait.
TEST_F(MethodTableTest, DecodeThenEncodeRoundsRateAndWait) {
    setRow(0, {"Dispense", "10", "100.6", "2.9", "true"});
    decodeRow(0);
    encodeRow(0);
    EXPECT_EQ(rowLine(0), "Dispense|10.0000|101|2|true");
}

// A pump step needs a volume and a flow other than zero, and negative values count. A valve step
// needs both a position and a direction.
TEST_F(MethodTableTest, RunnableSteps) {
    struct Case {
        StepRecord step;
        bool runnable;
    } const cases[] = {
        {{StepKind::Aspirate, -5.0, 1.0, 0, false, 0, 0}, true},
        {{StepKind::Dispense, 1.0, -1.0, 0, false, 0, 0}, true},
        {{StepKind::Wash, 0.0, 1.0, 0, false, 0, 0}, false},
        {{StepKind::Wash, 1.0, 0.0, 0, false, 0, 0}, false},
        {{StepKind::MultiValve, 0.0, 0.0, 0, false, 1, 2}, true},
        {{StepKind::MultiValve, 0.0, 0.0, 0, false, 1, 0}, false},
        {{StepKind::TwoPosValve, 0.0, 0.0, 0, false, 0, 1}, false},
        {{StepKind::None, 1.0, 1.0, 0, false, 1, 1}, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(isRunnableStep(c.step), c.runnable) << static_cast<int>(c.step.kind);
}

// Inserting at 1 moves the old rows 1 to 4 to 2 to 5; duplicating row 2 then puts the copy at 3
// and moves the last one on to 6. Neither operation touches stepCount.
TEST_F(MethodTableTest, InsertAndDuplicateShiftRowsDown) {
    fillNumbered(5);
    insertRow(core.methodTable, 1);
    EXPECT_EQ(rowLine(1), "||||");
    EXPECT_EQ(rowLine(2), "Dispense|1|60|0|false");
    EXPECT_EQ(rowLine(5), "Dispense|4|60|0|false");
    duplicateRow(core.methodTable, 2);
    EXPECT_EQ(rowLine(2), "Dispense|1|60|0|false");
    EXPECT_EQ(rowLine(3), "Dispense|1|60|0|false");
    EXPECT_EQ(rowLine(6), "Dispense|4|60|0|false");
    EXPECT_EQ(core.methodTable.stepCount, 0);
}

// Both operations also do nothing for a row outside the table, or for the last row, which has none
// below it to shift into.
TEST_F(MethodTableTest, InsertAndDuplicateAreRefusedWhenTheLastRowIsInUse) {
    fillNumbered(3);
    for (void (*op)(MethodTable&, int) : {insertRow, duplicateRow}) {
        const auto before = core.methodTable.rows;
        op(core.methodTable, lastMethodRow);
        op(core.methodTable, 99);
        op(core.methodTable, -1);
        EXPECT_EQ(before, core.methodTable.rows);
    }
    // With text in the last row a shift would push that text off the end, so even row 0 is
    // refused.
    setRow(lastMethodRow, {"Wash", "1", "1", "0", "false"});
    const auto before = core.methodTable.rows;
    insertRow(core.methodTable, 0);
    duplicateRow(core.methodTable, 0);
    EXPECT_EQ(before, core.methodTable.rows);
}

// Deleting the last row itself changes nothing, so its text stays. Deleting row 97 pulls row 98 up
// and leaves 98 empty; deleting row 0 then moves that same text from 97 to 96.
TEST_F(MethodTableTest, DeleteMovesRowsUpAndEmptiesTheLast) {
    fillNumbered(methodRowCount);
    const auto before = core.methodTable.rows;
    deleteRow(core.methodTable, lastMethodRow);
    EXPECT_EQ(before, core.methodTable.rows);
    deleteRow(core.methodTable, 97);
    EXPECT_EQ(rowLine(97), "Dispense|98|60|0|false");
    EXPECT_EQ(rowLine(98), "||||");
    deleteRow(core.methodTable, 0);
    EXPECT_EQ(rowLine(0), "Dispense|1|60|0|false");
    EXPECT_EQ(rowLine(96), "Dispense|98|60|0|false");
}

// Rows 0, 1 and 5 stay. Row 2 drops out for its lower-case direction, row 3 for its zero rate, row
// 4 for naming no kind and the last row for its missing volume.
TEST_F(MethodTableTest, CompactKeepsRunnableRowsInOrder) {
    setRow(0, {"Aspirate", "10", "100", "0", "false"});
    setRow(1, {"Multi Valve", "3", "CW", "5", "true"});
    setRow(2, {"Multi Valve", "3", "short", "5", "true"});
    setRow(3, {"Dispense", "10", "0", "0", "false"});
    setRow(4, {"Valve", "1", "1", "1", "true"});
    setRow(5, {"2 Pos.Valve", "2", "Short", "0", "false"});
    setRow(lastMethodRow, {"Wash", "", "100", "0", "false"});
    core.methodTable.stepCount = methodRowCount;
    compactLoadedMethod();
    EXPECT_EQ(core.methodTable.stepCount, 3);
    EXPECT_EQ(rowLine(0), "Aspirate|10|100|0|false");
    EXPECT_EQ(rowLine(1), "Multi Valve|3|CW|5|true");
    EXPECT_EQ(rowLine(2), "2 Pos.Valve|2|Short|0|false");
    // After compacting, the working step and the current flow belong to the first kept row, not to
    // the Wash that stood in the last one.
    EXPECT_EQ(core.workingStep.kind, StepKind::Aspirate);
    EXPECT_EQ(core.currentFlowUlPerSec, static_cast<double>(100.0f) / 60.0);
}

TEST_F(MethodTableTest, CompactWithoutRunnableRowsLeavesNoSteps) {
    setRow(0, {"Dispense", "0", "100", "0", "false"});
    core.methodTable.stepCount = methodRowCount;
    compactLoadedMethod();
    EXPECT_EQ(core.methodTable.stepCount, 0);
}

// Rows 4 to 9 still hold text beyond a method of four steps. Expanding must empty them, or they
// would turn into steps once the count covers the whole table.
TEST_F(MethodTableTest, ExpandEmptiesEveryRowAfterTheMethod) {
    fillNumbered(10);
    core.methodTable.stepCount = 4;
    expandMethod(core.methodTable);
    EXPECT_EQ(core.methodTable.stepCount, methodRowCount);
    EXPECT_EQ(rowLine(3), "Dispense|3|60|0|false");
    for (int r = 4; r < methodRowCount; ++r) EXPECT_EQ(rowLine(r), "||||") << r;
}

// The 26 letters are cut after the s, the nineteenth, without an error.
TEST_F(MethodTableTest, FieldsHoldAtMostNineteenCharacters) {
    MethodField field{};
    setField(field, "abcdefghijklmnopqrstuvwxyz");
    EXPECT_EQ(fieldText(field), "abcdefghijklmnopqrs");
}

} // namespace
