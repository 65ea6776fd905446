// The pump's send ring filled from the UI thread and another thread at once,
// against the whole program: lines arrive whole, once and in each thread's
// order; the hundredth waiting line shows "Fatal Communication Error" and
// empties the ring, and the channel carries on with the next line.
#include <atomic>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core/core.h"
#include "support/e2e_program.h"

namespace {

using namespace e2e;

class SendRing : public ProgramFixture {
  protected:
    static std::string line(char thread, int i) {
        char text[16];
        std::snprintf(text, sizeof text, "%c%02d", thread, i);
        return text;
    }
    // Queues `count` lines from the UI thread and as many from another
    // thread, both at once; serves the UI thread until the other is done
    // (it may be waiting for a box to be answered).
    static void queueFromBothThreads(int count) {
        std::atomic<bool> done{false};
        std::thread other([&] {
            for (int i = 0; i < count; ++i) enqueueLine(line('B', i), core.pump.handle.load());
            done = true;
        });
        for (int i = 0; i < count; ++i) {
            enqueueLine(line('A', i), core.pump.handle.load());
            ui::headless::pumpMessages();
        }
        waitFor([&] { return done.load(); }, 5000);
        other.join();
    }
    // Every line of both threads arrived exactly once, and in its thread's order.
    void expectAllArrived(int count) {
        ASSERT_TRUE(waitForTexts(controller, static_cast<std::size_t>(2 * count), 2 * count * 100 + 2000));
        serveFor(100);
        std::vector<std::string> fromA;
        std::vector<std::string> fromB;
        for (const std::string& text : texts(controller.receivedLines()))
            (text[0] == 'A' ? fromA : fromB).push_back(text);
        std::vector<std::string> expectedA;
        std::vector<std::string> expectedB;
        for (int i = 0; i < count; ++i) {
            expectedA.push_back(line('A', i));
            expectedB.push_back(line('B', i));
        }
        EXPECT_EQ(fromA, expectedA);
        EXPECT_EQ(fromB, expectedB);
    }
};

TEST_F(SendRing, LinesFromBothThreadsArriveWholeAndTheHundredthShowsTheBox) {
    startProgram();
    controller.clearRecord();
    queueFromBothThreads(20);
    expectAllArrived(20);
    EXPECT_TRUE(boxTexts().empty());

    // The controller does not answer the first line; 99 wait, and one more wraps.
    controller.setSilent(true);
    controller.clearRecord();
    enqueueLine("hold", core.pump.handle.load());
    ASSERT_TRUE(waitForTexts(controller, 1, 1000));
    queueFromBothThreads(50);
    ASSERT_EQ(ui::headless::shownBoxes().size(), 1u);
    EXPECT_EQ(ui::headless::shownBoxes()[0].text, "Fatal Communication Error");
    EXPECT_EQ(ui::headless::shownBoxes()[0].caption, "");
    EXPECT_EQ(ui::headless::shownBoxes()[0].owner, main);
    EXPECT_EQ(core.pump.queueHead.load(), core.pump.queueTail.load()) << "the ring reads as empty";

    // The answer comes after all: nothing is left to send.
    controller.setSilent(false);
    controller.inject(">");
    serveFor(300);
    EXPECT_EQ(texts(controller.receivedLines()), (std::vector<std::string>{"hold"}));
    EXPECT_FALSE(errorShown());

    // The next lines start a new run.
    controller.clearRecord();
    queueFromBothThreads(10);
    expectAllArrived(10);
    EXPECT_EQ(ui::headless::shownBoxes().size(), 1u);
    EXPECT_TRUE(running());
}

} // namespace
