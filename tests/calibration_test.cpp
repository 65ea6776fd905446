/*
 * Checks the pump calibration figures, steps per microlitre and flow limits, that recalibrate
 * derives from the shared core.pumpSettings and calibration returns. A test writes pump size and
 * gearbox into those settings, recalculates and compares the doubles exactly, so the expected
 * values carry the rounding of the real arithmetic. The settings outlive a test, which is why the
 * fixture puts them back after each one.
 */
#include <gtest/gtest.h>

#include "core/calibration.h"
#include "core/core.h"
#include "pump/pump_settings.h"

namespace {

class CalibrationTest : public ::testing::Test {
  protected:
    // A test may leave invalid indices behind. The settings go back first and recalibrate comes
    // last, because without that call the figures of the finished test would stay in force.
    void TearDown() override {
        core.pumpSettings.pumpSize = 1;
        core.pumpSettings.gearbox = 0;
        for (int n = 0; n < pumpSizeCount; ++n)
            core.pumpSettings.measuredUlPerRev[n] = defaultMeasuredUlPerRev[n];
        recalibrate(0);
    }
    static PumpCalibration calibrateFor(int size, int box, int useMeasured) {
        core.pumpSettings.pumpSize = size;
        core.pumpSettings.gearbox = box;
        recalibrate(useMeasured);
        return calibration();
    }
};

TEST_F(CalibrationTest, TablesHoldTheirSinglePrecisionValues) {
    // The table entries are floats, so widening shows their rounding: 9.8596 becomes
    // 9.859600067138672.
    EXPECT_EQ(static_cast<double>(gearRatio[1]), 9.859600067138672);
    EXPECT_EQ(static_cast<double>(gearRatio[2]), 14.914999961853027);
    EXPECT_EQ(static_cast<double>(defaultMeasuredUlPerRev[1]), 100.55000305175781);
}

struct CalibrationCase {
    int pumpSize;
    int gearbox;
    int useMeasured;
    double stepsPerUl;
    double minFlowUlPerSec;
    double maxFlowUlPerSec;
    double maxFlowUlPerMin;
};

TEST_F(CalibrationTest, FiguresHoldExactly) {
    // Steps per microlitre are 51200 * gear ratio / microlitres per revolution: size 1 with
    // gearbox 0 gives 51200 * 4.75 / 100 = 2432. With useMeasured at 1 the divisor is the measured
    // 100.55, which gives about 2418.7.
    const CalibrationCase cases[] = {
        {1, 0, 0, 2432.0, 0.00008333, 166.667, 10000.02},
        {1, 0, 1, 2418.6970921802313, 0.00008333, 166.667, 10000.02},
        {2, 2, 0, 1215.9999968899283, 0.0004166, 833.334, 50000.03999999999},
        {0, 3, 0, 288800.0, 0.000003, 6.667, 6.667 * 60.0},
        {2, 1, 0, 51200.0 * static_cast<double>(9.8596f) / 628.0, 0.0004166, 583.334,
         35000.03999999999},
        {2, 3, 0, 51200.0 * 22.5625 / 628.0, 0.0004166, 833.334, 50000.03999999999},
        {2, 0, 0, 51200.0 * 4.75 / 628.0, 0.0004166, 833.334, 50000.03999999999},
        {3, 1, 0, 51200.0 * static_cast<double>(9.8596f) / 750.0, 0.00004166, 833.334,
         50000.03999999999},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "size " << c.pumpSize << " gearbox " << c.gearbox
                                          << " measured " << c.useMeasured);
        const PumpCalibration cal = calibrateFor(c.pumpSize, c.gearbox, c.useMeasured);
        EXPECT_EQ(cal.stepsPerUl, c.stepsPerUl);
        EXPECT_EQ(cal.minFlowUlPerSec, c.minFlowUlPerSec);
        EXPECT_EQ(cal.maxFlowUlPerSec, c.maxFlowUlPerSec);
        EXPECT_EQ(cal.maxFlowUlPerMin, c.maxFlowUlPerMin);
    }
}

TEST_F(CalibrationTest, GearboxChangesStepsButNotLimitsExceptForThe628Pump) {
    // Size 2 is left out because its gearbox 1 lowers the maximum flow from 833.334 to 583.334.
    for (int size : {0, 1, 3}) {
        const PumpCalibration first = calibrateFor(size, 0, 0);
        for (int box = 1; box < gearboxCount; ++box) {
            const PumpCalibration other = calibrateFor(size, box, 0);
            EXPECT_NE(other.stepsPerUl, first.stepsPerUl);
            EXPECT_EQ(other.minFlowUlPerSec, first.minFlowUlPerSec);
            EXPECT_EQ(other.maxFlowUlPerSec, first.maxFlowUlPerSec);
        }
    }
}

TEST_F(CalibrationTest, SettingsTakeEffectOnlyAtTheNextRecalibrate) {
    calibrateFor(1, 0, 0);
    core.pumpSettings.gearbox = 3;
    core.pumpSettings.measuredUlPerRev[1] = 50.0f;
    EXPECT_EQ(calibration().stepsPerUl, 2432.0);
    recalibrate(1);
    EXPECT_EQ(calibration().stepsPerUl, 51200.0 * 22.5625 / 50.0);
}

TEST_F(CalibrationTest, OutOfRangeIndicesKeepTheLastCalibration) {
    calibrateFor(1, 0, 0);
    // Each pair has one index outside its table. The first element is spelled std::pair so that
    // the bare braces after it take its type.
    for (auto [size, box] : {std::pair{4, 0}, {-1, 0}, {1, 4}, {1, -1}}) {
        EXPECT_EQ(calibrateFor(size, box, 0).stepsPerUl, 2432.0);
    }
}

} // namespace
