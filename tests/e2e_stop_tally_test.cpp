// A Stop in the middle of a fixed move counts what ran, not the whole move:
// the delivery tally against the volume the simulated head moved, for a
// method's Reset and for the Test window's Stop.
#include <cmath>

#include "pump/delivery_tally.h"
#include "support/e2e_program.h"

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
        const double tallied = deliveryTally.finishedUl.load();
        start();
        ASSERT_TRUE(waitFor([] { return motionState.pumpMoving.load() == 1 && deliveryTally.started.load() == 1; },
                            5000));
        serveFor(1000);
        stop();
        ASSERT_TRUE(waitFor([] { return deliveryTally.pendingUl.load() == 0.0; }, 5000));
        serveFor(100);
        const double moved = movedUl(position);
        const double counted = deliveryTally.finishedUl.load() - tallied;
        EXPECT_GT(std::abs(moved), 5.0);
        EXPECT_LT(std::abs(moved), 50.0) << "stopped long before the end of the 100 uL move";
        // Within a pass or two of the 10 uL/s flow: the start and stop reports
        // reach the program a pass late at most.
        EXPECT_NEAR(counted, moved, 1.5) << "the whole move counted: " << counted;
    }
};

TEST_F(StopTally, AStopMidMoveCountsWhatRanFromTheTimeItRanAtItsFlow) {
    startProgram();
    ASSERT_TRUE(initialisePump());
    // Controller time as real time, so the time the move ran is the time it took.
    controller.setSpeed(1.0);
    testFixedVolume = 100.0;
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
        stopMidMove([&] { click(method, methodctl::run); }, [&] { click(method, methodctl::reset); });
    }
}

} // namespace
