// Where a run stands, as every view shows it: the runner's row, repetitions
// begun and moments, and the prediction's times left, also for a method of
// one row repeated (whose row never changes between repetitions).
#include <ostream>
#include <gtest/gtest.h>

#include "core/core.h"
#include "core/method_runner.h"
#include "core/run_position.h"
#include "platform/clock/clock.h"
#include "windows/method_window.h"

namespace {

// One moment of a run and the times left expected for it. The row counts from 0 and the repetition
// from 1, as the runner stores them.
struct Case {
    // Becomes part of the generated test's name, so it must be unique and hold only letters and
    // digits.
    const char* name;
    int rows;
    int row;
    int repetition;
    int limit;        // a count given with Run; 0: the Repeat box decides
    int boxTicked;
    double rowSeconds; // since the row began
    double repetitionLeft;
    double runLeft; // < 0: not known
};
// Test logs name a case, not its bytes.
void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

class RunPositionTest : public ::testing::TestWithParam<Case> {
  protected:
    // The core is shared by every test in the program, so the values that say where a run stands
    // go back to rest here, even after a failed assertion.
    void TearDown() override {
        core.methodMode.store(static_cast<int>(MethodMode::None));
        core.currentStep.store(-1);
        core.repetitionsBegun.store(0);
        core.repetitionLimit.store(0);
        core.repeatBoxTicked.store(0);
    }
};

TEST_P(RunPositionTest, RowRepetitionAndTimesLeftComeFromTheRunner) {
    const Case& c = GetParam();
    MethodPrediction prediction;
    prediction.rowCount = c.rows;
    // Every row is predicted at 10 s, so the expected times can be worked out by hand.
    for (int r = 0; r < c.rows; ++r) prediction.rows[static_cast<std::size_t>(r)].seconds = 10.0;
    prediction.seconds = 10.0 * c.rows;
    core.methodMode.store(static_cast<int>(MethodMode::Active));
    core.currentStep.store(c.row);
    core.repetitionsBegun.store(c.repetition);
    core.repetitionLimit.store(c.limit);
    core.repeatBoxTicked.store(c.boxTicked);
    // One reading serves both moments. The subtraction is unsigned, so it still gives the right
    // distance when the tick count is below 100000 and wraps.
    const std::uint32_t now = tickCount();
    core.runBeganTick.store(now - 100000);
    core.rowBeganTick.store(now - static_cast<std::uint32_t>(c.rowSeconds * 1000));

    const RunPosition at = runPosition(&prediction);
    EXPECT_EQ(at.row, c.row);
    EXPECT_EQ(at.repetition, c.repetition);
    EXPECT_NEAR(at.elapsedSeconds, 100.0, 1.0);
    // Stops the test here if there is no value, since the next line dereferences it.
    ASSERT_TRUE(at.repetitionLeftSeconds);
    EXPECT_NEAR(*at.repetitionLeftSeconds, c.repetitionLeft, 1.0);
    if (c.runLeft < 0) EXPECT_FALSE(at.runLeftSeconds);
    else {
        ASSERT_TRUE(at.runLeftSeconds);
        EXPECT_NEAR(*at.runLeftSeconds, c.runLeft, 1.0);
    }
}

// ThreeTimesSecondRepetition: 5 s into the last 10 s row leaves 5 s, and one more repetition of 30
// s makes 35. In RowOverrunsItsPrediction, 15 s into a 10 s row counts as 0 left, not -5, so only
// the second row's 10 s remain.
INSTANTIATE_TEST_SUITE_P(Runs, RunPositionTest,
                         ::testing::Values(Case{"OnceFirstRow", 3, 0, 1, 0, 0, 4.0, 26.0, 26.0},
                                           Case{"ThreeTimesSecondRepetition", 3, 2, 2, 3, 1, 5.0, 5.0, 35.0},
                                           Case{"OneRowEighthOfTen", 1, 0, 8, 10, 1, 2.0, 8.0, 28.0},
                                           Case{"UntilReset", 2, 1, 4, 0, 1, 3.0, 7.0, -1.0},
                                           Case{"RowOverrunsItsPrediction", 2, 0, 1, 0, 0, 15.0, 10.0, 10.0}),
                         [](const ::testing::TestParamInfo<Case>& each) { return std::string(each.param.name); });

// Takes no fixture, so it puts the mode back itself at its end.
TEST(RunPosition, NothingRunsWhileNoMethodIsActive) {
    core.methodMode.store(static_cast<int>(MethodMode::Idle));
    const RunPosition at = runPosition(nullptr);
    EXPECT_FALSE(at.running);
    EXPECT_EQ(at.row, -1);
    EXPECT_FALSE(at.repetitionLeftSeconds);
    core.methodMode.store(static_cast<int>(MethodMode::None));
}

} // namespace
