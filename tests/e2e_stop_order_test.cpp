// A stop that comes in the pass that starts a pump row, after the row's lines
// are queued and before any went out: the runner is halted, the row's lines
// never reach the pump, the stop line is the next line on the wire, and the
// record names the lines it dropped and counts no move for them.
#include <functional>

#include "command/commands.h"
#include "core/core.h"
#include "core/delivery_tally.h"
#include "record/run_recorder.h"
#include "support/e2e_program.h"
#include "support/recorded_events.h"

namespace {

std::function<void()> stopInRowPass;
std::atomic<int> stopAtRow{-1};
std::atomic<int> stopsGiven{0};

void onRowStarted(int row) {
    if (row != stopAtRow.load()) return;
    stopAtRow.store(-1);
    stopInRowPass();
    stopsGiven.fetch_add(1);
}

class StopOrder : public e2e::ProgramFixture {
  protected:
    void TearDown() override {
        setRowStartObserver(nullptr);
        e2e::ProgramFixture::TearDown();
    }
};

TEST_F(StopOrder, AStopInThePassThatStartsARowKeepsItsMoveOffTheWire) {
    const struct {
        const char* name;
        std::function<void()> stop;
    } cases[] = {
        {"Reset", [] { (void)cmd::resetMethod(); }},
        {"Stop", [] { (void)cmd::stop(); }},
    };
    startProgram();
    ASSERT_TRUE(initialisePump());
    setRowStartObserver(onRowStarted);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ui::Handle method = isOpen(windowRegistry.methodWindow)
                                      ? windowRegistry.methodWindow.load()
                                      : openMethod("Aspirate|10.0000|600|0|false\r\nDispense|20.0000|600|0|false\r\n");
        ASSERT_NE(method, ui::nullHandle);
        serveFor(200);
        controller.clearRecord();
        const int given = stopsGiven.load();
        stopInRowPass = c.stop;
        stopAtRow.store(1);
        click(method, methodctl::run);
        ASSERT_TRUE(waitFor([given] { return stopsGiven.load() == given + 1; }, 10000));
        ASSERT_TRUE(waitFor([this] {
            const std::vector<std::string> lines = e2e::texts(controller.receivedLines());
            return !lines.empty() && lines.back() == "SL=0";
        }, 5000));
        serveFor(200);
        // Row 0's move and its end, then the stop: row 1's count never went out.
        EXPECT_EQ(e2e::texts(controller.receivedLines()),
                  (std::vector<std::string>{"VM=24320", "MR=-24320", "SL=0"}));
        EXPECT_EQ(core.motionState.pumpMoving.load(), 0) << "a move that never went out is not under way";
        EXPECT_EQ(core.deliveryTally.pendingUl.load(), 0.0);
        EXPECT_EQ(currentMethodMode(), MethodMode::Idle);

        flushRunRecorder();
        const std::vector<std::vector<std::string>> events = e2e::recordedEvents(lastRunRecordPath());
        ASSERT_GE(events.size(), 2u);
        const std::vector<std::string>& dropped = events[events.size() - 2];
        EXPECT_EQ(dropped[2], "not sent");
        EXPECT_EQ(dropped.back(), "VM=24320, MR=48640");
        EXPECT_EQ(events.back()[2], "reset");
        EXPECT_EQ(events.back()[12], "0.0000") << "delivered: row 1 moved nothing";
        EXPECT_EQ(events.back()[13], "10.0000") << "drawn: row 0";
    }
}

} // namespace
