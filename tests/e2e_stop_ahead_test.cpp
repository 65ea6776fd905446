// A stop goes to the pump's port from the thread that asks for it, ahead of
// everything the channel holds back: a ring of waiting lines, a line still to
// be answered, the next pass and a UI thread that does not serve (the caller
// does not wait for it either). The lines that waited never go out, and the
// log tells what did.
#include <condition_variable>
#include <functional>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "command/commands.h"
#include "support/e2e_program.h"

namespace {

using namespace e2e;

// The simulated controller's lines, heard on its own thread, so that a test
// can wait for one while it keeps the UI thread from serving.
std::mutex heardLock;
std::condition_variable heard;

void onLineHeard() {
    { const std::lock_guard held(heardLock); }
    heard.notify_all();
    ui::wakeWaitingUiThread();
}

struct StopCaller {
    const char* name;
    // True: from another thread, while the UI thread serves nothing until the
    // controller has the stop line.
    bool uiThreadHeld;
};
void PrintTo(const StopCaller& caller, std::ostream* out) { *out << caller.name; }

class StopAhead : public ProgramFixture, public ::testing::WithParamInterface<StopCaller> {
  protected:
    void (*deviceLineListener() const)() override { return onLineHeard; }

    std::vector<std::string> heardLines() const { return texts(controller.receivedLines()); }
    bool lastHeardIs(std::string_view line) const {
        const std::vector<std::string> lines = heardLines();
        return !lines.empty() && lines.back() == line;
    }
};

TEST_P(StopAhead, ReachesThePumpPastAFullRingAndAnUnansweredLine) {
    startProgram();
    const ui::Handle test = windowRegistry.testWindow.load();
    ASSERT_NE(test, ui::nullHandle);
    (void)ioLog(); // open, for the stop's line
    // The controller takes a line and never answers it; 98 more wait behind it.
    controller.setSilent(true);
    controller.clearRecord();
    enqueueLine("EM=0", core.pump.handle.load());
    ASSERT_TRUE(waitForTexts(controller, 1, 2000));
    for (int i = 0; i < sendQueueSlots - 2; ++i) enqueueLine("VM=405", core.pump.handle.load());
    ASSERT_EQ(core.pump.ready.load(), 0);
    const unsigned timeoutsBefore = core.pump.timeouts.load();

    if (GetParam().uiThreadHeld) {
        std::atomic<bool> returned{false};
        std::thread caller([&] {
            (void)cmd::stop();
            returned.store(true);
            onLineHeard();
        });
        {
            std::unique_lock held(heardLock);
            EXPECT_TRUE(heard.wait_for(held, std::chrono::seconds(2),
                                       [&] { return lastHeardIs("SL=0") && returned.load(); }))
                << "the stop waited for the UI thread";
        }
        caller.join();
    } else {
        click(test, testStopButton);
        EXPECT_TRUE(waitFor([this] { return lastHeardIs("SL=0"); }, 2000));
    }

    EXPECT_EQ(core.pump.timeouts.load(), timeoutsBefore) << "the stop waited for the unanswered line's time-out";
    EXPECT_EQ(heardLines(), (std::vector<std::string>{"EM=0", "SL=0"})) << "a waiting line went out";
    EXPECT_EQ(core.pump.queueHead.load(), core.pump.queueTail.load()) << "lines still wait behind the stop";
    // The log is the UI thread's: the next pass writes the stop's line there.
    EXPECT_TRUE(waitFor([this] { return ioLog().find("PUMP OUT:  SL=0\r\r\n") != std::string::npos; }, 2000))
        << ioLog();
    controller.setSilent(false);
}

INSTANTIATE_TEST_SUITE_P(FromEveryThread, StopAhead,
                         ::testing::Values(StopCaller{"AnotherThreadWithTheUiThreadHeld", true},
                                           StopCaller{"TheTestWindowsStop", false}),
                         [](const ::testing::TestParamInfo<StopCaller>& each) { return std::string(each.param.name); });

} // namespace
