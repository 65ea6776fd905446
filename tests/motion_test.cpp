/*
 * Drives the pump motion calls against the global core and checks the exact command lines left in
 * the send ring, together with the pumpMoving, lastMoveForward and washing flags. The fixture
 * gives each test an open handle, an empty ring, cleared flags and pump size 1 with gearbox 0,
 * where 1 uL comes to 2432 steps. Expected numbers at that calibration follow from the ratio, so
 * 10 uL is 24320. Because core outlives a test, whatever a test changes has to be set again in
 * SetUp or put back in TearDown.
 */
#include <gtest/gtest.h>

#include <string>
#include <unistd.h>
#include <vector>

#include "core/calibration.h"
#include "core/core.h"
#include "core/motion.h"
#include "core/motion_state.h"
#include "pump/pump_settings.h"
#include "serial/channel.h"

namespace {

// The pump channel with a stand-in handle and an empty ring; the lines queued
// are read back from the ring, since nothing sends them here.
class MotionTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The pipe only supplies an open descriptor, since with the null handle lines are dropped
        // instead of queued. If pipe fails, this fatal check skips the test body, but TearDown
        // still runs.
        ASSERT_EQ(pipe(fds), 0);
        core.pump.handle = fds[1];
        core.pump.queueHead = 0;
        core.pump.queueTail = 0;
        core.motionState.pumpMoving = 0;
        core.motionState.lastMoveForward = 0;
        core.motionState.washing = 0;
        core.pumpSettings.backlashEnabled = 0;
        core.pumpSettings.backlashUl = 1.0;
        useCalibration(1, 0);
    }
    void TearDown() override {
        // The handle is cleared before the descriptors are closed, so core never holds a closed
        // number that the system may hand out again.
        core.pump.handle = port::nullHandle;
        core.pump.queueHead = 0;
        core.pump.queueTail = 0;
        close(fds[0]);
        close(fds[1]);
        core.pumpSettings.backlashEnabled = 0;
        useCalibration(1, 0);
    }
    static void useCalibration(int size, int box) {
        core.pumpSettings.pumpSize = size;
        core.pumpSettings.gearbox = box;
        // Has to follow the two assignments, because the step counts expected by the tests come
        // from the new settings.
        recalibrate(0);
    }
    // Lines queued since the last call.
    static std::vector<std::string> takeLines() {
        std::vector<std::string> lines;
        // Equal indexes mean an empty ring; otherwise the walk wraps at sendQueueSlots, oldest
        // line first.
        for (int i = core.pump.queueTail; i != core.pump.queueHead; i = (i + 1) % sendQueueSlots)
            lines.emplace_back(core.pump.sendQueue[static_cast<std::size_t>(i)].data());
        core.pump.queueTail = core.pump.queueHead.load();
        return lines;
    }
    using Lines = std::vector<std::string>;
    // With -1 left in place after a failed pipe, the close calls in TearDown merely return an
    // error.
    int fds[2] = {-1, -1};
};

TEST_F(MotionTest, RunsAtFlowWithTheSignOfTheDirection) {
    struct Case {
        double flowUlPerSec;
        PumpDirection direction;
        const char* line;
    } const cases[] = {
        {1.0, PumpDirection::Dispense, "SL=2432"},
        {1.0, PumpDirection::Aspirate, "SL=-2432"},
        {10.0 / 60.0, PumpDirection::Dispense, "SL=405"},
        {10.0 / 60.0, PumpDirection::Wash, "SL=405"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        // Reset for each case, so that the 1 expected below comes from this run. The fraction of a
        // step is cut off: 10/60 uL/s times 2432 is 405.33, sent as 405.
        core.motionState.pumpMoving = 0;
        runAtFlow(c.flowUlPerSec, c.direction);
        EXPECT_EQ(takeLines(), Lines{c.line});
        EXPECT_EQ(core.motionState.pumpMoving, 1);
        EXPECT_EQ(core.motionState.lastMoveForward, c.direction == PumpDirection::Aspirate ? 0 : 1);
    }
}

TEST_F(MotionTest, MovesAVolumeWithVelocityFirst) {
    moveVolume(1.0, 10.0, PumpDirection::Dispense);
    EXPECT_EQ(takeLines(), (Lines{"VM=2432", "MR=24320"}));
    EXPECT_EQ(core.motionState.pumpMoving, 1);
    // Only the distance carries the sign; the velocity stays positive. With backlash disabled, the
    // reversal adds no steps.
    moveVolume(1.0, 10.0, PumpDirection::Aspirate);
    EXPECT_EQ(takeLines(), (Lines{"VM=2432", "MR=-24320"}));
}

TEST_F(MotionTest, BacklashIsAddedOnAChangeOfDirectionOnly) {
    core.pumpSettings.backlashEnabled = 1;
    core.pumpSettings.backlashUl = 1.0;
    // SetUp left lastMoveForward at 0, so this first dispense counts as a reversal: 24320 + 2432 =
    // 26752.
    moveVolume(1.0, 10.0, PumpDirection::Dispense);
    EXPECT_EQ(takeLines(), (Lines{"VM=2432", "MR=26752"}));
    moveVolume(1.0, 10.0, PumpDirection::Dispense);
    EXPECT_EQ(takeLines(), (Lines{"VM=2432", "MR=24320"}));
    moveVolume(1.0, 10.0, PumpDirection::Aspirate);
    EXPECT_EQ(takeLines(), (Lines{"VM=2432", "MR=-26752"}));
    // A first aspirating move after start gets none; a continuous run counts
    // as a direction too.
    moveVolume(1.0, 10.0, PumpDirection::Aspirate);
    EXPECT_EQ(takeLines(), (Lines{"VM=2432", "MR=-24320"}));
    runAtFlow(1.0, PumpDirection::Dispense);
    takeLines();
    moveVolume(1.0, 10.0, PumpDirection::Aspirate);
    EXPECT_EQ(takeLines(), (Lines{"VM=2432", "MR=-26752"}));
}

TEST_F(MotionTest, SinglePrecisionRatioMakesOneMicrolitre1215Steps) {
    useCalibration(2, 2);
    moveVolume(1.0, 1.0, PumpDirection::Dispense);
    EXPECT_EQ(takeLines(), (Lines{"VM=1215", "MR=1215"}));
}

TEST_F(MotionTest, LessThanOneMicrostepOrTooManyIssueNothing) {
    // Starts at 1 because an accepted aspirating move would set it to 0, which makes a wrongly
    // accepted case visible.
    core.motionState.lastMoveForward = 1;
    core.motionState.washing = 1;
    struct Case {
        const char* what;
        double flowUlPerSec;
        double volumeUl; // negative: a continuous run
    } const cases[] = {
        {"run at 0.0004 uL/s", 0.0004, -1.0},
        {"run at a negative flow", -1.0, -1.0},
        {"run past a 32-bit count", 1e6, -1.0},
        {"move of 0 uL", 1.0, 0.0},
        {"move of 0.0004 uL", 1.0, 0.0004},
        {"move at 0.0004 uL/s", 0.0004, 10.0},
        {"move past a 32-bit count", 1.0, 1e6},
    };
    // At 2432 steps per uL, 0.0004 gives 0.97, less than one step, and 1e6 gives 2.432e9, above
    // the 32-bit limit of 2147483647. A move is all or nothing: a valid velocity is not queued
    // when the volume is refused, nor the reverse.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.volumeUl < 0.0)
            runAtFlow(c.flowUlPerSec, PumpDirection::Aspirate);
        else
            moveVolume(c.flowUlPerSec, c.volumeUl, PumpDirection::Aspirate);
        EXPECT_EQ(takeLines(), Lines{});
        EXPECT_EQ(core.motionState.pumpMoving, 0);
        EXPECT_EQ(core.motionState.lastMoveForward, 1);
        EXPECT_EQ(core.motionState.washing, 1);
    }
}

TEST_F(MotionTest, BacklashThatOverflowsACountIssuesNothing) {
    core.pumpSettings.backlashEnabled = 1;
    // The 10 uL would fit by itself; the backlash, due because the direction changes, pushes the
    // sum past 32 bits.
    core.pumpSettings.backlashUl = 1e6;
    moveVolume(1.0, 10.0, PumpDirection::Dispense);
    EXPECT_EQ(takeLines(), Lines{});
    EXPECT_EQ(core.motionState.pumpMoving, 0);
}

TEST_F(MotionTest, WashSetsWashingUntilTheNextDispense) {
    moveVolume(1.0, 10.0, PumpDirection::Wash);
    EXPECT_EQ(takeLines(), (Lines{"VM=2432", "MR=24320"}));
    EXPECT_EQ(core.motionState.washing, 1);
    moveVolume(1.0, 10.0, PumpDirection::Aspirate);
    takeLines();
    // Aspirating changes the direction flag but leaves washing set; the dispensing run below
    // clears it.
    EXPECT_EQ(core.motionState.washing, 1);
    EXPECT_EQ(core.motionState.lastMoveForward, 0);
    runAtFlow(1.0, PumpDirection::Dispense);
    EXPECT_EQ(core.motionState.washing, 0);
}

TEST_F(MotionTest, StopQueuesTheStopLineAndLeavesTheFlags) {
    runAtFlow(1.0, PumpDirection::Dispense);
    takeLines();
    stopPump();
    EXPECT_EQ(takeLines(), Lines{"SL=0"});
    EXPECT_EQ(core.motionState.pumpMoving, 1);
}

TEST_F(MotionTest, LineBuildersRefuseTheUnsentRows) {
    // Neither builder may queue anything for these rows, whether or not a value goes with the
    // command.
    for (int row : {5, 7, 8, -1, 11}) {
        sendPumpCommand(row);
        sendPumpValue(row, 10.0, 0);
    }
    EXPECT_EQ(takeLines(), Lines{});
    sendPumpCommand(10);
    // A third argument of 1 negates the value. Fractions are cut toward zero, so 24320.9 becomes
    // -24320 and -7.9 becomes -7, not -8.
    sendPumpValue(2, 24320.9, 1);
    sendPumpValue(9, -7.9, 0);
    EXPECT_EQ(takeLines(), (Lines{"PR MV", "MR=-24320", "S=-7"}));
}

TEST_F(MotionTest, ClosedPortDropsTheLinesButSetsTheFlags) {
    core.pump.handle = port::nullHandle;
    moveVolume(1.0, 10.0, PumpDirection::Dispense);
    EXPECT_EQ(takeLines(), Lines{});
    // The flags record the move that was asked for, so pumpMoving at 1 does not prove that a line
    // was queued.
    EXPECT_EQ(core.motionState.pumpMoving, 1);
    EXPECT_EQ(core.motionState.lastMoveForward, 1);
}

} // namespace
