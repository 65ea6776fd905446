#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <sys/socket.h>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core/communication_cycle.h"
#include "core/core.h"
#include "support/method_window_fixture.h"

namespace {

using namespace method_test;
using Lines = std::vector<std::string>;

std::uint32_t tickNow = 0;
std::uint32_t fakeTick() { return tickNow; }

// The device's end of a stand-in port: what the program wrote, line by line,
// and what the device says back.
class DeviceEnd {
  public:
    explicit DeviceEnd(const int& fd) : fd_(fd) {}

    // Lines that arrived since the last call, without their carriage returns.
    Lines hear() {
        std::array<char, 512> buffer{};
        for (ssize_t n; (n = recv(fd_, buffer.data(), buffer.size(), MSG_DONTWAIT)) > 0;)
            partial_.append(buffer.data(), static_cast<std::size_t>(n));
        Lines lines;
        for (std::size_t end; (end = partial_.find('\r')) != std::string::npos;) {
            lines.push_back(partial_.substr(0, end));
            partial_.erase(0, end + 1);
        }
        return lines;
    }
    void say(std::string_view bytes) const {
        ASSERT_EQ(send(fd_, bytes.data(), bytes.size(), 0), static_cast<ssize_t>(bytes.size()));
    }

  private:
    const int& fd_;
    std::string partial_;
};

// The runner as the communication cycle runs it: real passes at a fake tick,
// each followed by the UI thread's share; the pump prompts after every line
// unless it is made silent.
class MethodRunnerTest : public MethodWindowFixture {
  protected:
    void SetUp() override {
        MethodWindowFixture::SetUp();
        resetPasses();
        tickNow = 100000;
        setTitle("t.pmf");
    }
    void TearDown() override {
        MethodWindowFixture::TearDown();
        resetPasses();
    }
    static void resetPasses() {
        resetCommunicationCycle();
        for (SerialChannel* channel : {&core.pump, &core.valve}) {
            channel->ready.store(1);
            channel->replyCountdownMs.store(0);
        }
    }

    // Opens the window and lets its stop line go out.
    void open(int rows) {
        core.methodTable.stepCount.store(rows);
        openWindow();
        passes(2);
        pumpWire.clear();
    }
    void start(int rows) {
        open(rows);
        click(methodctl::run);
    }
    void pass(std::uint32_t elapsedMs = 50) {
        tickNow += elapsedMs;
        communicationPass(fakeTick);
        ui::headless::pumpMessages();
        for (std::string& line : pumpEnd.hear()) {
            pumpWire.push_back(std::move(line));
            if (pumpPrompts) pumpEnd.say(">");
        }
        for (std::string& line : valveEnd.hear()) valveWire.push_back(std::move(line));
    }
    void passes(int n) {
        for (int i = 0; i < n; ++i) pass();
    }
    // The pump reports the end of its move; the next pass reads it.
    void pumpStops() const { pumpEnd.say("|\r\n"); }
    // What went out to the device since the last call.
    static Lines take(Lines& wire) {
        Lines lines;
        lines.swap(wire);
        return lines;
    }
    int selectedLine() const { return ui::curSel(item(methodctl::stepList)); }
    static int linesWaiting(const SerialChannel& channel) {
        return (channel.queueHead.load() - channel.queueTail.load() + sendQueueSlots) % sendQueueSlots;
    }
    // A pump that has not answered its last line, with `count` more waiting.
    void pumpBusyWith(int count) {
        pumpPrompts = false;
        enqueueLine("EM=0", core.pump.handle.load());
        pass();
        for (int i = 0; i < count; ++i) enqueueLine("EM=0", core.pump.handle.load());
        ASSERT_EQ(linesWaiting(core.pump), count);
        pumpWire.clear();
    }

    DeviceEnd pumpEnd{pumpFds[0]};
    DeviceEnd valveEnd{valveFds[0]};
    bool pumpPrompts = true;
    Lines pumpWire;
    Lines valveWire;
};

TEST_F(MethodRunnerTest, PumpRowsStartOneAfterAnotherAsThePumpStops) {
    setRow(0, "Aspirate", "10.0000", "100", "0", "false");
    setRow(1, "Dispense", "5.0000", "100", "0", "false");
    setRow(2, "Wash", "1.0000", "60", "0", "false");
    start(3);

    pass();
    EXPECT_EQ(core.currentStep.load(), 0);
    EXPECT_EQ(core.motionState.pumpMoving.load(), 1);
    EXPECT_EQ(selectedLine(), 0);
    passes(3);
    EXPECT_EQ(core.currentStep.load(), 0) << "no row starts while the pump moves";
    Lines lines = take(pumpWire);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].rfind("VM=", 0), 0u);
    EXPECT_EQ(lines[1].rfind("MR=-", 0), 0u) << "aspirating moves backwards";

    pumpStops();
    pass();
    EXPECT_EQ(core.currentStep.load(), 1) << "starts in the pass that reads the pump's stop";
    passes(2);
    lines = take(pumpWire);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1].rfind("MR=", 0), 0u);
    EXPECT_NE(lines[1][3], '-');

    pumpStops();
    pass();
    EXPECT_EQ(core.currentStep.load(), 2);
    EXPECT_EQ(core.motionState.washing.load(), 1);

    passes(2);
    take(pumpWire);
    pumpStops();
    passes(5);
    EXPECT_EQ(core.currentStep.load(), 2) << "the method ends on its last row";
    EXPECT_EQ(currentMethodMode(), MethodMode::Active);
    EXPECT_TRUE(take(pumpWire).empty());
    EXPECT_EQ(selectedLine(), 2);
}

TEST_F(MethodRunnerTest, AWaitRunsDownOnlyOnceThePumpHasStopped) {
    setRow(0, "Dispense", "1.0000", "60", "2", "false");
    setRow(1, "Multi Valve", "3", "CW", "1", "false");
    start(2);

    pass();
    EXPECT_EQ(core.waitCountdownMs.load(), 2000);
    passes(10);
    EXPECT_EQ(core.waitCountdownMs.load(), 2000) << "the wait runs only once the pump has stopped";
    pumpStops();
    passes(39);
    EXPECT_EQ(core.currentStep.load(), 0);
    pass();
    EXPECT_EQ(core.currentStep.load(), 1) << "starts in the pass in which the wait is out";
    EXPECT_EQ(core.waitCountdownMs.load(), 1000);
    pass();
    EXPECT_EQ(take(valveWire), Lines{"cw3"});
    EXPECT_EQ(core.waitCountdownMs.load(), 950) << "a valve row's wait runs from the next pass";
}

TEST_F(MethodRunnerTest, ValveRowsWithoutWaitsGoOutInConsecutivePasses) {
    setRow(0, "Multi Valve", "3", "CW", "0", "false");
    setRow(1, "2 Pos.Valve", "2", "Short", "0", "false");
    setRow(2, "Multi Valve", "16", "Short", "-4", "false");
    start(3);
    pass();
    for (const char* line : {"cw3", "goB", "go16"}) {
        pass();
        EXPECT_EQ(take(valveWire), Lines{line});
    }
    EXPECT_EQ(core.waitCountdownMs.load(), 0) << "a negative wait is no wait";
    EXPECT_TRUE(take(pumpWire).empty());
}

TEST_F(MethodRunnerTest, RowsThatMoveNothingOnlyWait) {
    setRow(0, "Valve", "1.0000", "60", "1", "false");     // names no step kind
    setRow(1, "Aspirate", "0.0001", "60", "1", "false"); // less than one microstep
    start(2);
    pass();
    EXPECT_EQ(core.currentStep.load(), 0);
    EXPECT_EQ(core.waitCountdownMs.load(), 1000);
    passes(20);
    EXPECT_EQ(core.currentStep.load(), 1);
    EXPECT_EQ(core.motionState.pumpMoving.load(), 0);
    pass();
    EXPECT_TRUE(take(pumpWire).empty());
    EXPECT_TRUE(take(valveWire).empty());
}

TEST_F(MethodRunnerTest, AnEventGatedRowWaitsForEvent) {
    setRow(0, "Dispense", "1.0000", "60", "1", "false");
    setRow(1, "Multi Valve", "2", "Short", "0", "true");
    start(2);
    pass();
    click(methodctl::event);
    EXPECT_EQ(core.eventSignalled.load(), 0) << "an Event while the pump moves does nothing";
    pumpStops();
    pass();
    click(methodctl::event); // during the wait: dropped by the next pass
    passes(31);
    EXPECT_EQ(core.currentStep.load(), 0) << "the dropped Event must be given again";
    EXPECT_TRUE(take(valveWire).empty());

    click(methodctl::event);
    pass();
    EXPECT_EQ(core.currentStep.load(), 1);
    pass();
    EXPECT_EQ(take(valveWire), Lines{"go2"});
}

// Where the run stands still, the status line says what it waits for and what
// to press, and the list shows the row that waits; Run on a finished method
// says so instead of doing nothing.
TEST_F(MethodRunnerTest, TheStatusLineAndTheListSayWhatTheRunWaitsFor) {
    setRow(0, "Multi Valve", "1", "Short", "0", "false");
    setRow(1, "Multi Valve", "2", "Short", "0", "false");
    setRow(2, "Multi Valve", "3", "Short", "0", "true");
    const auto status = [this] { return ui::windowText(item(methodctl::status)); };
    start(3);
    EXPECT_EQ(status(), "Status: Active");
    passes(4);
    EXPECT_EQ(take(valveWire), (Lines{"go1", "go2"}));
    EXPECT_EQ(status(), "Status: waiting for Event at row 3: press Event");
    EXPECT_EQ(selectedLine(), 2) << "the row that waits, not the one before";

    click(methodctl::event);
    pass();
    EXPECT_EQ(status(), "Status: Active");
    EXPECT_EQ(selectedLine(), 2);
    passes(2);
    EXPECT_EQ(take(valveWire), Lines{"go3"});
    EXPECT_EQ(status(), "Status: finished: press Reset");

    ui::headless::clearShownBoxes();
    click(methodctl::run);
    const auto boxes = ui::headless::shownBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "The method has finished: press Reset.");
    click(methodctl::reset);
    EXPECT_EQ(status(), "Status: Idle");
}

TEST_F(MethodRunnerTest, RepeatStartsTheMethodAgainAndEachRepetitionWaitsForItsEvent) {
    setRow(0, "Multi Valve", "1", "Short", "0", "true");
    setRow(1, "Multi Valve", "2", "Short", "0", "false");
    start(2);
    click(methodctl::event);
    passes(3);
    EXPECT_EQ(take(valveWire), (Lines{"go1", "go2"}));
    EXPECT_EQ(core.currentStep.load(), 1) << "finished without Repeat";

    click(methodctl::repeat); // ticked after the end: the next pass goes on
    pass();
    EXPECT_EQ(core.currentStep.load(), 1) << "row 0 waits for its Event in every repetition";
    click(methodctl::event);
    pass();
    EXPECT_EQ(core.currentStep.load(), 0);
    click(methodctl::repeat); // unticked during the repetition
    pass();
    EXPECT_EQ(core.currentStep.load(), 1);
    click(methodctl::event);
    passes(2);
    EXPECT_EQ(core.currentStep.load(), 1) << "no new repetition";
    EXPECT_EQ(take(valveWire), (Lines{"go1", "go2"}));
}

TEST_F(MethodRunnerTest, ACountOfRepetitionsEndsTheRepeatWithoutWaitingForTheNextEvent) {
    setRow(0, "Multi Valve", "1", "Short", "0", "true");
    setRow(1, "Multi Valve", "2", "Short", "0", "false");
    open(2);
    // As a Run with a count sets it (a count holds for one run: opening resets it).
    core.repetitionLimit.store(2);
    click(methodctl::repeat);
    click(methodctl::run);
    for (int repetition = 1; repetition <= 2; ++repetition) {
        EXPECT_EQ(core.methodFinished.load(), 0);
        click(methodctl::event);
        passes(2);
        EXPECT_EQ(core.repetitionsBegun.load(), repetition);
    }
    pass();
    EXPECT_EQ(core.methodFinished.load(), 1) << "ended with row 0 still gated on an event";
    click(methodctl::event);
    passes(2);
    EXPECT_EQ(take(valveWire), (Lines{"go1", "go2", "go1", "go2"}));
    EXPECT_EQ(core.currentStep.load(), 1);

    click(methodctl::reset);
    EXPECT_EQ(core.methodFinished.load(), 0);
    EXPECT_EQ(core.repetitionsBegun.load(), 0);
}

TEST_F(MethodRunnerTest, NoRowsStartNothing) {
    start(0);
    click(methodctl::repeat);
    passes(3);
    EXPECT_EQ(core.currentStep.load(), -1);
    EXPECT_TRUE(take(pumpWire).empty());
    EXPECT_TRUE(take(valveWire).empty());
}

TEST_F(MethodRunnerTest, ResetDuringAMoveStopsThePumpAndTheNextRunStartsAtRowZero) {
    setRow(0, "Aspirate", "10.0000", "100", "5", "false");
    setRow(1, "Dispense", "10.0000", "100", "5", "false");
    start(2);
    pass();
    pumpStops();
    passes(101);
    ASSERT_EQ(core.currentStep.load(), 1);
    EXPECT_EQ(core.waitCountdownMs.load(), 5000);
    passes(2);
    take(pumpWire);

    click(methodctl::run); // Run while Active changes nothing
    EXPECT_EQ(core.currentStep.load(), 1);
    click(methodctl::reset);
    EXPECT_EQ(core.motionState.pumpMoving.load(), 0);
    EXPECT_EQ(core.waitCountdownMs.load(), 0);
    EXPECT_EQ(core.currentStep.load(), -1);
    EXPECT_EQ(ui::windowText(item(methodctl::status)), "Status: Idle");
    passes(2);
    EXPECT_EQ(take(pumpWire), Lines{"SL=0"});
    EXPECT_EQ(selectedLine(), -1);

    click(methodctl::run);
    pass();
    EXPECT_EQ(core.currentStep.load(), 0);
    passes(2);
    EXPECT_EQ(take(pumpWire).size(), 2u);
}

TEST_F(MethodRunnerTest, TheListIsKeptOnTheRunningRow) {
    setRow(0, "Multi Valve", "1", "Short", "9", "false");
    setRow(1, "Multi Valve", "2", "Short", "9", "false");
    start(2);
    pass();
    ui::setCurSel(item(methodctl::stepList), 1);
    // Within the second in which the runner tells the window the row again.
    passes(20);
    EXPECT_EQ(selectedLine(), 0);
}

// A selection the runner posted before Reset is served after it: it must
// show the row as it is then (none), not the row it was posted for.
TEST_F(MethodRunnerTest, ASelectionPostedBeforeResetLeavesNoRowSelected) {
    setRow(0, "Multi Valve", "1", "Short", "0", "false");
    setRow(1, "Multi Valve", "2", "Short", "9", "false");
    start(2);
    passes(2);
    ASSERT_EQ(selectedLine(), 1);

    communicationPass(fakeTick); // its selection post waits in the queue
    ui::input::click(item(methodctl::reset));
    // The operator clicks a line; outside Edit mode the window undoes it at once.
    ui::input::choose(item(methodctl::stepList), 0);
    ASSERT_EQ(selectedLine(), -1);
    ui::headless::pumpMessages();
    EXPECT_EQ(selectedLine(), -1);
}

// A pump row after a pump row whose line got no answer: the time-out drops
// what was left of the first row, and the second row goes out in full.
TEST_F(MethodRunnerTest, AfterAPumpTimeOutTheNextPumpRowGoesOut) {
    setRow(0, "Dispense", "5.0000", "600", "0", "false");
    setRow(1, "Aspirate", "5.0000", "600", "0", "false");
    start(2);
    pumpPrompts = false;
    passes(2);
    const Lines first = take(pumpWire);
    ASSERT_EQ(first.size(), 1u) << "the move line waits for the velocity line's answer";

    passes(59);
    EXPECT_EQ(mainGot(ui::WM_USER, msg::deviceTimeout), 0);
    pass();
    EXPECT_EQ(mainGot(ui::WM_USER, msg::deviceTimeout), 1);
    EXPECT_EQ(core.currentStep.load(), 1) << "the next row starts in the pass of the time-out";
    EXPECT_EQ(core.motionState.pumpMoving.load(), 1);

    pumpPrompts = true;
    passes(3);
    const Lines second = take(pumpWire);
    ASSERT_EQ(second.size(), 2u);
    EXPECT_EQ(second[0], first[0]);
    EXPECT_EQ(second[1].rfind("MR=-", 0), 0u) << second[1];
}

// With 98 lines waiting the row's two lines wrap the ring: the row starts,
// and the ring's box tells the operator why nothing moves.
TEST_F(MethodRunnerTest, ARowThatOverfillsThePumpRingStartsAndTheBoxTellsWhy) {
    setRow(0, "Dispense", "1.0000", "60", "0", "false");
    open(1);
    pumpBusyWith(98);
    click(methodctl::run);
    pass();
    EXPECT_EQ(core.currentStep.load(), 0);
    ASSERT_EQ(ui::headless::shownBoxes().size(), 1u);
    EXPECT_EQ(ui::headless::shownBoxes()[0].text, "Fatal Communication Error");
    EXPECT_EQ(linesWaiting(core.pump), 0) << "the wrapped ring reads as empty";
}

// The box that the row's lines raise on the communication thread waits for
// the UI thread; meanwhile a mode change must not wait for the runner.
TEST_F(MethodRunnerTest, AModeChangeWhileTheRingsBoxIsUpDoesNotWait) {
    setRow(0, "Dispense", "1.0000", "60", "0", "false");
    open(1);
    pumpBusyWith(98);
    click(methodctl::run);

    std::atomic<bool> resetReturned{false};
    bool returnedWhileBoxUp = false;
    std::thread resetter;
    ui::headless::setBoxResponder([&](const ui::headless::ShownBox&) {
        resetter = std::thread([&] {
            setMethodMode(MethodMode::Idle);
            resetReturned.store(true);
        });
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        while (!resetReturned.load() && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        returnedWhileBoxUp = resetReturned.load();
        return ui::IDOK;
    });
    std::atomic<bool> passDone{false};
    std::thread cycle([&] {
        communicationPass(fakeTick);
        passDone.store(true);
    });
    EXPECT_TRUE(ui::headless::pumpUntil([&] { return passDone.load(); }, 10000));
    cycle.join();
    if (resetter.joinable()) resetter.join();
    ui::headless::pumpMessages();

    EXPECT_EQ(ui::headless::shownBoxes().size(), 1u);
    EXPECT_TRUE(returnedWhileBoxUp);
    EXPECT_EQ(currentMethodMode(), MethodMode::Idle);
}

// The decision and a mode change never interleave: once Reset has returned,
// no move line follows its stop line.
TEST_F(MethodRunnerTest, NoRowStartsAfterReset) {
    setRow(0, "Dispense", "1.0000", "60", "0", "false");
    start(1);
    click(methodctl::repeat);
    click(methodctl::reset);
    takeLines(core.pump);
    (void)pumpEnd.hear();

    std::atomic<bool> stop{false};
    std::thread cycle([&] {
        while (!stop.load()) {
            core.motionState.pumpMoving.store(0);
            runMethodCycle();
            ui::wakeWaitingUiThread(); // as the real cycle does after each pass
        }
    });
    for (int round = 0; round < 100; ++round) {
        setMethodMode(MethodMode::Active);
        ui::headless::pumpUntil([] { return core.currentStep.load() == 0; }, 1000);
        setMethodMode(MethodMode::Idle);
        ui::headless::pumpUntil([] { return false; }, 2);
        // The stop goes straight to the wire; no row's line waits behind it.
        const Lines wire = pumpEnd.hear();
        ASSERT_FALSE(wire.empty());
        EXPECT_EQ(wire.back(), "SL=0") << "round " << round;
        EXPECT_TRUE(takeLines(core.pump).empty()) << "round " << round;
    }
    stop.store(true);
    ui::headless::pumpUntil([] { return false; }, 20);
    // The cycle may be waiting for the UI thread in a sent message.
    std::atomic<bool> joined{false};
    std::thread joiner([&] {
        cycle.join();
        joined.store(true);
        ui::wakeWaitingUiThread();
    });
    ui::headless::pumpUntil([&] { return joined.load(); }, 2000);
    joiner.join();
}

} // namespace
