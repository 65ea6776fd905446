#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/method_window_fixture.h"

namespace {

using namespace method_test;
using Lines = std::vector<std::string>;

// Passes of the runner with the communication cycle's share of the wait: it
// runs down only while the pump stands still.
class MethodRunnerTest : public MethodWindowFixture {
  protected:
    void SetUp() override {
        MethodWindowFixture::SetUp();
        setTitle("t.pmf");
    }
    void start(int rows) {
        methodTable.stepCount.store(rows);
        openWindow();
        takeLines(pump);
        click(methodctl::run);
    }
    void pass(int elapsedMs = 50) {
        if (waitCountdownMs.load() != 0 && motionState.pumpMoving.load() == 0)
            waitCountdownMs.store(std::max(0, waitCountdownMs.load() - elapsedMs));
        runMethodCycle();
        ui::headless::pumpMessages();
    }
    // The pump reports the end of its move ("|").
    static void pumpStops() { motionState.pumpMoving.store(0); }
    int selectedLine() const { return ui::curSel(item(methodctl::stepList)); }
};

TEST_F(MethodRunnerTest, PumpRowsStartOneAfterAnotherAsThePumpStops) {
    setRow(0, "Aspirate", "10.0000", "100", "0", "false");
    setRow(1, "Dispense", "5.0000", "100", "0", "false");
    setRow(2, "Wash", "1.0000", "60", "0", "false");
    start(3);

    pass();
    EXPECT_EQ(currentStep.load(), 0);
    Lines lines = takeLines(pump);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].rfind("VM=", 0), 0u);
    EXPECT_EQ(lines[1].rfind("MR=-", 0), 0u) << "aspirating moves backwards";
    EXPECT_EQ(motionState.pumpMoving.load(), 1);
    EXPECT_EQ(selectedLine(), 0);

    pass();
    EXPECT_EQ(currentStep.load(), 0) << "no row starts while the pump moves";
    EXPECT_TRUE(takeLines(pump).empty());

    pumpStops();
    pass();
    EXPECT_EQ(currentStep.load(), 1);
    lines = takeLines(pump);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1].rfind("MR=", 0), 0u);
    EXPECT_NE(lines[1][3], '-');

    pumpStops();
    pass();
    EXPECT_EQ(currentStep.load(), 2);
    EXPECT_EQ(motionState.washing.load(), 1);
    takeLines(pump);

    pumpStops();
    for (int i = 0; i < 5; ++i) pass();
    EXPECT_EQ(currentStep.load(), 2) << "the method ends on its last row";
    EXPECT_EQ(currentMethodMode(), MethodMode::Active);
    EXPECT_TRUE(takeLines(pump).empty());
    EXPECT_EQ(selectedLine(), 2);
}

TEST_F(MethodRunnerTest, AWaitHoldsTheNextRowUntilItHasRunDown) {
    setRow(0, "Dispense", "1.0000", "60", "2", "false");
    setRow(1, "Multi Valve", "3", "CW", "1", "false");
    start(2);

    pass();
    EXPECT_EQ(waitCountdownMs.load(), 2000);
    for (int i = 0; i < 10; ++i) pass();
    EXPECT_EQ(waitCountdownMs.load(), 2000) << "the wait runs only once the pump has stopped";
    pumpStops();
    for (int i = 0; i < 39; ++i) pass();
    EXPECT_EQ(currentStep.load(), 0);
    pass();
    EXPECT_EQ(currentStep.load(), 1) << "starts in the pass in which the wait is out";
    EXPECT_EQ(takeLines(valve), Lines{"cw3"});
    EXPECT_EQ(waitCountdownMs.load(), 1000);
}

TEST_F(MethodRunnerTest, ValveRowsWithoutWaitsGoOutInConsecutivePasses) {
    setRow(0, "Multi Valve", "3", "CW", "0", "false");
    setRow(1, "2 Pos.Valve", "2", "Short", "0", "false");
    setRow(2, "Multi Valve", "16", "Short", "-4", "false");
    start(3);
    pass();
    EXPECT_EQ(takeLines(valve), Lines{"cw3"});
    pass();
    EXPECT_EQ(takeLines(valve), Lines{"goB"});
    pass();
    EXPECT_EQ(takeLines(valve), Lines{"go16"});
    EXPECT_EQ(waitCountdownMs.load(), 0) << "a negative wait is no wait";
    EXPECT_TRUE(takeLines(pump).empty());
}

TEST_F(MethodRunnerTest, RowsThatMoveNothingOnlyWait) {
    setRow(0, "Valve", "1.0000", "60", "1", "false");     // names no step kind
    setRow(1, "Aspirate", "0.0001", "60", "1", "false"); // less than one microstep
    start(2);
    pass();
    EXPECT_EQ(currentStep.load(), 0);
    EXPECT_EQ(waitCountdownMs.load(), 1000);
    for (int i = 0; i < 20; ++i) pass();
    EXPECT_EQ(currentStep.load(), 1);
    EXPECT_EQ(motionState.pumpMoving.load(), 0);
    EXPECT_TRUE(takeLines(pump).empty());
    EXPECT_TRUE(takeLines(valve).empty());
}

TEST_F(MethodRunnerTest, AnEventGatedRowWaitsForEvent) {
    setRow(0, "Dispense", "1.0000", "60", "1", "false");
    setRow(1, "Multi Valve", "2", "Short", "0", "true");
    start(2);
    pass();
    click(methodctl::event);
    EXPECT_EQ(eventSignalled.load(), 0) << "an Event while the pump moves does nothing";
    pumpStops();
    pass();
    click(methodctl::event); // during the wait: dropped by the next pass
    pass();
    for (int i = 0; i < 30; ++i) pass();
    EXPECT_EQ(currentStep.load(), 0) << "the dropped Event must be given again";
    EXPECT_TRUE(takeLines(valve).empty());

    click(methodctl::event);
    pass();
    EXPECT_EQ(currentStep.load(), 1);
    EXPECT_EQ(takeLines(valve), Lines{"go2"});
}

TEST_F(MethodRunnerTest, RepeatStartsTheMethodAgainAndEachRepetitionWaitsForItsEvent) {
    setRow(0, "Multi Valve", "1", "Short", "0", "true");
    setRow(1, "Multi Valve", "2", "Short", "0", "false");
    start(2);
    click(methodctl::event);
    pass();
    pass();
    EXPECT_EQ(takeLines(valve), (Lines{"go1", "go2"}));
    pass();
    EXPECT_EQ(currentStep.load(), 1) << "finished without Repeat";

    click(methodctl::repeat); // ticked after the end: the next pass goes on
    pass();
    EXPECT_EQ(currentStep.load(), 1) << "row 0 waits for its Event in every repetition";
    click(methodctl::event);
    pass();
    EXPECT_EQ(currentStep.load(), 0);
    click(methodctl::repeat); // unticked during the repetition
    pass();
    EXPECT_EQ(currentStep.load(), 1);
    click(methodctl::event);
    pass();
    EXPECT_EQ(currentStep.load(), 1) << "no new repetition";
    EXPECT_EQ(takeLines(valve), (Lines{"go1", "go2"}));
}

TEST_F(MethodRunnerTest, NoRowsStartNothing) {
    start(0);
    click(methodctl::repeat);
    for (int i = 0; i < 3; ++i) pass();
    EXPECT_EQ(currentStep.load(), -1);
    EXPECT_TRUE(takeLines(pump).empty());
    EXPECT_TRUE(takeLines(valve).empty());
}

TEST_F(MethodRunnerTest, ResetDuringAMoveStopsThePumpAndTheNextRunStartsAtRowZero) {
    setRow(0, "Aspirate", "10.0000", "100", "5", "false");
    setRow(1, "Dispense", "10.0000", "100", "5", "false");
    start(2);
    pass();
    pumpStops();
    for (int i = 0; i < 101; ++i) pass();
    ASSERT_EQ(currentStep.load(), 1);
    takeLines(pump);

    click(methodctl::run); // Run while Active changes nothing
    EXPECT_EQ(currentStep.load(), 1);
    waitCountdownMs.store(3000);
    click(methodctl::reset);
    EXPECT_EQ(takeLines(pump), Lines{"SL=0"});
    EXPECT_EQ(motionState.pumpMoving.load(), 0);
    EXPECT_EQ(waitCountdownMs.load(), 0);
    EXPECT_EQ(currentStep.load(), -1);
    EXPECT_EQ(ui::windowText(item(methodctl::status)), "Status: Idle");
    pass();
    EXPECT_EQ(selectedLine(), -1);
    EXPECT_TRUE(takeLines(pump).empty());

    click(methodctl::run);
    pass();
    EXPECT_EQ(currentStep.load(), 0);
    EXPECT_EQ(takeLines(pump).size(), 2u);
}

TEST_F(MethodRunnerTest, TheListIsKeptOnTheRunningRow) {
    setRow(0, "Multi Valve", "1", "Short", "9", "false");
    setRow(1, "Multi Valve", "2", "Short", "9", "false");
    start(2);
    pass();
    ui::setCurSel(item(methodctl::stepList), 1);
    pass();
    EXPECT_EQ(selectedLine(), 0);
}

// The decision and a mode change never interleave: once Reset has returned,
// no move line follows its stop line.
TEST_F(MethodRunnerTest, NoRowStartsAfterReset) {
    setRow(0, "Dispense", "1.0000", "60", "0", "false");
    start(1);
    click(methodctl::repeat);
    click(methodctl::reset);
    takeLines(pump);

    std::atomic<bool> stop{false};
    std::thread cycle([&] {
        while (!stop.load()) {
            motionState.pumpMoving.store(0);
            runMethodCycle();
        }
    });
    for (int round = 0; round < 100; ++round) {
        setMethodMode(MethodMode::Active);
        ui::headless::pumpUntil([] { return currentStep.load() == 0; }, 1000);
        setMethodMode(MethodMode::Idle);
        ui::headless::pumpUntil([] { return false; }, 2);
        const Lines lines = takeLines(pump);
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.back(), "SL=0") << "round " << round;
    }
    stop.store(true);
    ui::headless::pumpUntil([] { return false; }, 20);
    // The cycle may be waiting for the UI thread in a sent message.
    std::atomic<bool> joined{false};
    std::thread joiner([&] {
        cycle.join();
        joined.store(true);
    });
    ui::headless::pumpUntil([&] { return joined.load(); }, 2000);
    joiner.join();
}

} // namespace
