// A Stop in the middle of a fixed move counts what ran, not the whole move:
// the delivery tally against the volume the simulated head moved, for a
// method's Reset and for the Test window's Stop.
#include <cmath>
#include <nlohmann/json.hpp>

#include "core/core.h"
#include "core/delivery_tally.h"
#include "net/api_status.h"
#include "record/run_events.h"
#include "record/run_recorder.h"
#include "support/e2e_program.h"
#include "support/recorded_events.h"
#include "windows/screen_state.h"

namespace {

class StopTally : public e2e::ProgramFixture {
  protected:
    // The volume the head moved since `fromPosition`, from the controller's count.
    double movedUl(long long fromPosition) const {
        return static_cast<double>(controller.position() - fromPosition) / calibration().stepsPerUl;
    }
    // Lets the move run about a second of controller time, then stops it with
    // `stop` and waits for the controller's report of the stop.
    void stopMidMove(const std::function<void()>& start, const std::function<void()>& stop) {
        const long long position = controller.position();
        const double tallied = core.deliveryTally.finishedUl.load();
        const nlohmann::json before = tallyShown();
        start();
        ASSERT_TRUE(waitFor([] { return core.motionState.pumpMoving.load() == 1 && core.deliveryTally.started.load() == 1; },
                            5000));
        serveFor(1000);
        stop();
        ASSERT_TRUE(waitFor([] { return core.deliveryTally.pendingUl.load() == 0.0; }, 5000));
        serveFor(100);
        const double moved = movedUl(position);
        const double counted = core.deliveryTally.finishedUl.load() - tallied;
        EXPECT_GT(std::abs(moved), 5.0);
        EXPECT_LT(std::abs(moved), 50.0) << "stopped long before the end of the 100 uL move";
        // Within a pass or two of the 10 uL/s flow: the start and stop reports
        // reach the program a pass late at most.
        EXPECT_NEAR(counted, moved, 1.5) << "the whole move counted: " << counted;
        // /api/status says that the tally holds an estimate, and how much.
        const nlohmann::json after = tallyShown();
        EXPECT_EQ(after["net_ul"].get<double>(), core.deliveryTally.finishedUl.load());
        EXPECT_TRUE(after["estimated"].get<bool>());
        EXPECT_EQ(after["estimated_moves"].get<int>(), before["estimated_moves"].get<int>() + 1);
        EXPECT_NEAR(after["estimated_ul"].get<double>() - before["estimated_ul"].get<double>(), counted, 1e-9);
    }
    static nlohmann::json tallyShown() { return nlohmann::json::parse(apiStatusJson())["tally"]; }
};

TEST_F(StopTally, AStopMidMoveCountsWhatRanFromTheTimeItRanAtItsFlow) {
    startProgram();
    ASSERT_TRUE(initialisePump());
    // Controller time as real time, so the time the move ran is the time it took.
    controller.setSpeed(1.0);
    screen.testFixedVolume = 100.0;
    const ui::Handle test = windowRegistry.testWindow.load();
    ASSERT_NE(test, ui::nullHandle);
    click(test, testFixedVolumeEnable);
    {
        SCOPED_TRACE("Test window: Dispense, then Stop");
        stopMidMove([&] { click(test, testDispenseButton); }, [&] { click(test, testStopButton); });
    }
    {
        SCOPED_TRACE("Method: Run, then Reset");
        const ui::Handle method = openMethod("Aspirate|100.0000|600|0|false\r\n");
        ASSERT_NE(method, ui::nullHandle);
        serveFor(300);
        const long long position = controller.position();
        stopMidMove([&] { click(method, methodctl::run); }, [&] { click(method, methodctl::reset); });
        // The record closed by the Reset still takes the end of the move it stopped, with what ran.
        flushRunRecorder();
        const std::vector<std::string> end = e2e::stoppedMoveEnd(lastRunRecordPath());
        ASSERT_FALSE(end.empty());
        EXPECT_NEAR(std::stod(end[13]), -movedUl(position), 1.5) << "drawn, as the head moved";
    }
}

// A stopped move whose end never comes: the record says so, never a volume.
TEST_F(StopTally, ARecordWhoseStoppedMoveNeverReportsItsEndSaysSo) {
    startProgram();
    ASSERT_TRUE(initialisePump());
    controller.setSpeed(1.0);
    const ui::Handle method = openMethod("Aspirate|100.0000|600|0|false\r\n");
    ASSERT_NE(method, ui::nullHandle);
    click(method, methodctl::run);
    ASSERT_TRUE(waitFor([] { return core.deliveryTally.started.load() == 1; }, 5000));
    // Nothing the controller says reaches the program any more.
    controller.holdOutput(true);
    click(method, methodctl::reset);
    ASSERT_TRUE(run_events::moveEndAwaited());
    const std::string path = lastRunRecordPath();
    closeProgram();

    const std::vector<std::vector<std::string>> events = e2e::recordedEvents(path);
    ASSERT_GE(events.size(), 2u);
    EXPECT_EQ(events[events.size() - 2][2], "reset");
    EXPECT_EQ(events.back()[2], "end not reported");
    EXPECT_NE(events.back()[15].find("the program closed before the controller reported the end"), std::string::npos)
        << events.back()[15];
    EXPECT_EQ(events.back()[13], "0.0000") << "nothing counted that was not reported";
}

} // namespace
