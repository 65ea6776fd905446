// The prediction of one repetition from the table and the calibration, with
// the pump of 2432 microsteps per microlitre: times, volumes and the rows the
// pump would refuse or run outside its limits.
#include <gtest/gtest.h>

#include "core/core.h"
#include "method/method_prediction.h"
#include "support/method_window_fixture.h"

namespace {

// Expected times are written as multiples of this constant, so they follow it if its value
// changes.
constexpr double pass = predictedPassSeconds;

// One table row plus its expected prediction. The five texts go into the table; seconds, volumeUl
// and check are only for the test to compare, so a test that doesn't read them can pass 0.
struct Row {
    const char *action, *amount, *rate, *wait, *event;
    double seconds, volumeUl;
    RowCheck check;
};

class MethodPredictionTest : public ::testing::Test {
  protected:
    void SetUp() override {
        core.pumpSettings.pumpSize = 1;
        core.pumpSettings.gearbox = 0;
        recalibrate(0);
    }
    // The table is in the global core, so rows left here would still be there for the next test.
    void TearDown() override { core.methodTable.rows = {}; core.methodTable.stepCount = 0; }
    // Fills the table from row 0 and sets stepCount to the number of rows given, which bounds the
    // prediction.
    MethodPrediction predict(std::initializer_list<Row> rows, bool backlash = false) {
        int r = 0;
        for (const Row& row : rows) method_test::setRow(r++, row.action, row.amount, row.rate, row.wait, row.event);
        core.methodTable.stepCount = r;
        return predictMethod(core.methodTable, calibration(), backlash, 1.0, 0);
    }
};

TEST_F(MethodPredictionTest, RowsTakeTheirMoveAndWaitAndFlagWhatThePumpWouldNotDoAsWritten) {
    // 10 uL is 24320 microsteps, and 600 uL/min is 24320 microsteps per second, hence 1.0 s of
    // motion. The Wash is timed at its written rate although flagged: 20000 / 60 * 2432 gives
    // 810666 per second, about 0.3 s for 243200 microsteps. 0.0001 uL is 0.24 of a microstep, so
    // that row takes one pass and moves nothing.
    const std::initializer_list<Row> rows = {
        {"Dispense", "10", "600", "0", "false", 1.0 + 2.5 * pass, 10.0, RowCheck::Ok},
        {"Aspirate", "10", "600", "2", "false", 1.0 + 2.5 * pass + 2.0 - 0.35 * pass, -10.0, RowCheck::Ok},
        {"Multi Valve", "3", "CW", "1", "true", 20 * pass, 0.0, RowCheck::Ok},
        {"Multi Valve", "0", "CW", "0", "false", pass, 0.0, RowCheck::NotRunnable},
        {"Dispense", "0.0001", "600", "0", "false", pass, 0.0, RowCheck::NoSteps},
        {"Wash", "100", "20000", "0", "false", 24320.0 * 10 / 810666 + 2.5 * pass, 100.0, RowCheck::FlowAboveMaximum},
        {"Dispense", "1", "0.001", "0", "false", pass, 0.0, RowCheck::NoSteps},
    };
    const MethodPrediction p = predict(rows);
    ASSERT_EQ(p.rowCount, 7);
    int r = 0;
    for (const Row& row : rows) {
        const RowPrediction& got = p.rows[static_cast<std::size_t>(r++)];
        EXPECT_NEAR(got.seconds, row.seconds, 1e-3) << row.action << " " << row.amount;
        EXPECT_DOUBLE_EQ(got.volumeUl, row.volumeUl) << row.action << " " << row.amount;
        EXPECT_EQ(got.check, row.check) << row.action << " " << row.amount;
    }
    EXPECT_EQ(p.eventRows, 1);
    EXPECT_EQ(p.flaggedRows, 4);
    // 10 from the first row plus 100 from the Wash; the NoSteps rows add nothing. Aspirated volume
    // is totalled as a positive number, though its row is negative.
    EXPECT_DOUBLE_EQ(p.dispensedUl, 110.0);
    EXPECT_DOUBLE_EQ(p.aspiratedUl, 10.0);
    EXPECT_EQ(rowCheckText(RowCheck::FlowAboveMaximum, calibration()), "rate above the pump's 10000.02 uL/min");
}

TEST_F(MethodPredictionTest, BacklashLengthensTheMoveAfterAChangeOfDirectionButMovesNoMoreLiquid) {
    const MethodPrediction p = predict({{"Dispense", "10", "600", "0", "false", 0, 0, RowCheck::Ok},
                                        {"Dispense", "10", "600", "0", "false", 0, 0, RowCheck::Ok},
                                        {"Aspirate", "10", "600", "0", "false", 0, 0, RowCheck::Ok}},
                                       true);
    // 26752 is 24320 plus 2432 microsteps, 1 uL of extra travel, so 1.1 s instead of 1.0. The
    // first row gets it too, with no row before it.
    EXPECT_NEAR(p.rows[0].seconds, 26752.0 / 24320 + 2.5 * pass, 1e-9);
    EXPECT_NEAR(p.rows[1].seconds, 1.0 + 2.5 * pass, 1e-9);
    EXPECT_NEAR(p.rows[2].seconds, 26752.0 / 24320 + 2.5 * pass, 1e-9);
    EXPECT_NEAR(p.rows[0].volumeUl, 10.0, 1e-9);
    EXPECT_NEAR(p.rows[2].volumeUl, -10.0, 1e-9);
}

TEST_F(MethodPredictionTest, WhileEditingTheMethodEndsAtItsLastRowWithAnAction) {
    method_test::setRow(0, "Dispense", "10", "600", "0", "false");
    method_test::setRow(2, "Multi Valve", "3", "CW", "1", "false");
    // The count spans the whole table, so the expected 3 comes from the last action, at index 2.
    core.methodTable.stepCount = methodRowCount;
    const MethodPrediction p = predictMethod(core.methodTable, calibration(), false, 1.0, 0);
    EXPECT_EQ(p.rowCount, 3) << "the empty row between counts, the empty rows after do not";
}

} // namespace
