// One pass of the communication cycle at a time, on a fake tick: reply
// time-outs, the step wait, the lamp state, the repaint and summary posts, and
// the settings summary line itself; then the real thread's start and stop.
#include <array>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include <gtest/gtest.h>

#include "core/core.h"
#include "core/motion.h"
#include "core/valve_confirmation.h"
#include "platform/port/device_path.h"
#include "platform/ui/headless.h"
#include "pump/pump_settings.h"
#include "serial/reconnect.h"
#include "support/communication_cycle_fixture.h"
#include "windows/screen_state.h"
#include "windows/settings_summary.h"

namespace {

using namespace cycle_test;

// Counts heap allocations made on this thread while `countingAllocations` is set.
thread_local bool countingAllocations = false;
thread_local int allocations = 0;

} // namespace

void* operator new(std::size_t size) {
    if (countingAllocations) ++allocations;
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}
// Not inlined, so the compiler does not pair the free with a new-expression.
[[gnu::noinline]] void operator delete(void* p) noexcept {
    std::free(p);
}
[[gnu::noinline]] void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}

namespace {

std::string summaryText() {
    std::array<char, settingsSummarySize> text{};
    copySettingsSummary(text.data(), static_cast<int>(text.size()));
    return text.data();
}

using CommunicationCycle = CycleFixture;

struct TimeoutCase {
    const char* name;
    bool onPump;
    const char* line;
    std::uint32_t startTick; // tick of the pass that sends the line
    bool firstPass;          // the sending pass is the cycle's first
    int timeoutMs;
    ui::LParam device;
};

TEST_F(CommunicationCycle, UnansweredLineTimesOutOnceWithinOnePeriod) {
    const TimeoutCase cases[] = {
        {"pump, first pass", true, "VM=2432", 100000, true, 3000, 1},
        {"pump across the tick wrap", true, "VM=2432", 0xFFFFFFFFu - 1000u, false, 3000, 1},
        {"valve cp, first pass", false, "cp", 100000, true, 5000, 2},
        {"valve CP across the tick wrap", false, "CP", 0xFFFFFFFFu - 4000u, false, 5000, 2},
    };
    for (const TimeoutCase& c : cases) {
        SCOPED_TRACE(c.name);
        resetSharedState();
        received.clear();
        FakeDevice device;
        SerialChannel& channel = c.onPump ? core.pump : core.valve;
        device.attach(channel);

        // A first pass counts no time: its large tick must not expire the
        // fresh countdown. A later pass must not count the time before its line.
        fakeNow = c.startTick - 50;
        if (!c.firstPass) pass();
        enqueueLine(c.line, channel.handle.load());
        passAfter(50);
        ASSERT_EQ(device.takeLines(true), std::vector<std::string>{c.line});
        EXPECT_EQ(channel.replyCountdownMs.load(), c.timeoutMs);

        std::uint32_t firedAfter = 0;
        for (std::uint32_t t = 50; t <= static_cast<std::uint32_t>(c.timeoutMs) + 2000; t += 50) {
            passAfter(50);
            if (firedAfter == 0 && countReceived(mainWindow, ui::WM_USER, msg::deviceTimeout) > 0)
                firedAfter = t;
        }
        EXPECT_GE(firedAfter, static_cast<std::uint32_t>(c.timeoutMs));
        EXPECT_LT(firedAfter, static_cast<std::uint32_t>(c.timeoutMs + cycleSleepMs));
        ASSERT_EQ(countReceived(mainWindow, ui::WM_USER, msg::deviceTimeout), 1);
        const auto timeout = std::find_if(received.begin(), received.end(), [](const Received& r) {
            return r.code == msg::deviceTimeout;
        });
        EXPECT_EQ(timeout->lParam, c.device);
        EXPECT_EQ(channel.ready.load(), 1);
        device.detach();
    }
}

// The serial I/O log's procedure, emptying the pump's ring as the main window
// does on a time-out: the UI thread can do that at any moment of a pass, here
// while the pass waits for its sent line to be logged.
ui::LResult logEmptyingThePumpRing(ui::Handle, unsigned message, ui::WParam wParam, ui::LParam) {
    if (message == ui::WM_COMMAND && ui::highWord(wParam) == ui::EN_CHANGE) clearQueue(core.pump);
    return 0;
}

TEST_F(CommunicationCycle, LineSentWhileTheRingIsEmptiedStartsItsFullCountdown) {
    pumpDevice.attach(core.pump);
    pass();
    windowRegistry.ioLogWindow.store(ui::createDialog("DIALOG_1", mainWindow, logEmptyingThePumpRing));
    enqueueLine("VM=2432", core.pump.handle.load());
    // A late pass (a box held the thread): the time before it must not count
    // against the countdown of the line it sends.
    passAfter(3000);
    windowRegistry.ioLogWindow.store(ui::nullHandle);
    ASSERT_EQ(pumpDevice.takeLines(true), std::vector<std::string>{"VM=2432"});
    EXPECT_EQ(countReceived(mainWindow, ui::WM_USER, msg::deviceTimeout), 0);
    EXPECT_EQ(core.pump.replyCountdownMs.load(), 3000);
    EXPECT_EQ(core.pump.ready.load(), 0);
}

TEST_F(CommunicationCycle, AnsweredLineDoesNotTimeOut) {
    pumpDevice.attach(core.pump);
    enqueueLine("VM=2432", core.pump.handle.load());
    pass();
    ASSERT_EQ(pumpDevice.takeLines(true).size(), 1u);
    pumpDevice.answer("\r\n>");
    for (int i = 0; i < 80; ++i)
        passAfter(50);
    EXPECT_EQ(countReceived(mainWindow, ui::WM_USER, msg::deviceTimeout), 0);
}

TEST_F(CommunicationCycle, StepWaitRunsDownOnlyWhileThePumpStandsStill) {
    struct Case {
        const char* name;
        std::uint32_t from;
        std::uint32_t elapsed;
        int moving;
        int waitBefore;
        int waitAfter;
    };
    const Case cases[] = {
        {"still", 100000, 50, 0, 1000, 950},
        {"moving", 100000, 50, 1, 1000, 1000},
        {"clamped at 0", 100000, 50, 0, 30, 0},
        {"across the tick wrap", 0xFFFFFFF0u, 48, 0, 1000, 952},
        {"a long stall", 100000, 4000000000u, 0, 1000, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        resetCommunicationCycle();
        fakeNow = c.from;
        pass();
        core.motionState.pumpMoving.store(c.moving);
        core.waitCountdownMs.store(c.waitBefore);
        passAfter(c.elapsed);
        EXPECT_EQ(core.waitCountdownMs.load(), c.waitAfter);
    }
}

TEST_F(CommunicationCycle, LampStateFollowsMotionAndWaitsOnlyWithTheMethodWindow) {
    struct Case {
        int moving, forward, washing, waitMs;
        bool methodWindowOpen;
        LampState expected;
    };
    const Case cases[] = {
        {0, 0, 0, 0, false, LampState::Ready},      {1, 0, 0, 0, false, LampState::Aspirating},
        {1, 0, 1, 0, false, LampState::Aspirating}, {1, 1, 0, 0, false, LampState::Dispensing},
        {1, 1, 1, 0, false, LampState::Washing},    {0, 1, 0, 500, false, LampState::Ready},
        {0, 1, 0, 500, true, LampState::Waiting},   {1, 1, 0, 500, true, LampState::Dispensing},
        {0, 0, 0, 0, true, LampState::Ready},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "moving " << c.moving << " forward " << c.forward << " washing "
                     << c.washing << " wait " << c.waitMs << " method " << c.methodWindowOpen);
        if (c.methodWindowOpen && windowRegistry.methodWindow.load() == ui::nullHandle)
            openRecordingWindow(windowRegistry.methodWindow);
        if (!c.methodWindowOpen) windowRegistry.methodWindow.store(ui::nullHandle);
        // A method is loaded exactly while its window is open.
        core.methodMode.store(static_cast<int>(c.methodWindowOpen ? MethodMode::Idle : MethodMode::None));
        core.motionState.pumpMoving.store(c.moving);
        core.motionState.lastMoveForward.store(c.forward);
        core.motionState.washing.store(c.washing);
        core.waitCountdownMs.store(c.waitMs);
        // The first pass counts no time, so the wait is still there when the lamp is chosen.
        resetCommunicationCycle();
        pass();
        EXPECT_EQ(core.lampState.load(), static_cast<int>(c.expected));
    }
}

TEST_F(CommunicationCycle, WithEveryWindowClosedOnlyTheMainWindowHearsOfTimeOuts) {
    pumpDevice.attach(core.pump);
    enqueueLine("VM=2432", core.pump.handle.load());
    for (int i = 0; i < 100; ++i)
        passAfter(50);
    ASSERT_FALSE(received.empty());
    for (const Received& r : received) {
        EXPECT_EQ(r.window, mainWindow);
        EXPECT_EQ(r.code, msg::deviceTimeout);
    }
}

TEST_F(CommunicationCycle, PostsWhatChangedAtOnceAndEverythingOnceASecond) {
    const ui::Handle method = openRecordingWindow(windowRegistry.methodWindow);
    const ui::Handle test = openRecordingWindow(windowRegistry.testWindow);
    const ui::Handle status = openRecordingWindow(windowRegistry.statusWindow);
    // The pass in which something changes, and what.
    struct Change {
        int pass;
        void (*apply)();
    };
    const Change changes[] = {
        {10, [] { core.motionState.pumpMoving.store(1); }},           // every lamp and the speed
        {12, [] { core.currentFlowUlPerSec.store(2.0); }},            // the speed only
        {30, [] { core.pumpSettings.gearbox.store(2); }},             // the summary, on its next rebuild
    };
    std::vector<int> lampPasses, speedPasses, testSummaryPasses;
    for (int n = 1; n <= 70; ++n) {
        for (const Change& c : changes)
            if (c.pass == n) c.apply();
        received.clear();
        passAfter(50);
        const int methodLamps = countReceived(method, ui::WM_USER, msg::repaintLamps);
        EXPECT_EQ(countReceived(test, ui::WM_USER, msg::repaintLamps), methodLamps) << n;
        if (methodLamps > 0) lampPasses.push_back(n);
        if (countReceived(status, ui::WM_USER, msg::repaintLamps) > 0) speedPasses.push_back(n);
        EXPECT_EQ(countReceived(status, ui::WM_USER, msg::showSummary), 0);
        std::vector<ui::Handle> summaryOrder;
        for (const Received& r : received)
            if (r.message == ui::WM_USER && r.code == msg::showSummary) summaryOrder.push_back(r.window);
        if (summaryOrder.empty()) continue;
        EXPECT_EQ(summaryOrder, (std::vector<ui::Handle>{test, method})) << n;
        testSummaryPasses.push_back(n);
    }
    // Opened before pass 1, so pass 1 shows them first; a second is 20 passes.
    EXPECT_EQ(lampPasses, (std::vector<int>{1, 10, 21, 41, 61}));
    EXPECT_EQ(speedPasses, (std::vector<int>{1, 10, 12, 21, 41, 61}));
    // Built first on pass 22, rebuilt on 44 (changed) and 66 (not).
    EXPECT_EQ(testSummaryPasses, (std::vector<int>{22, 41, 44, 61}));

    // A window opened meanwhile is shown the lamps in its first pass.
    windowRegistry.testWindow.store(ui::nullHandle);
    passAfter(50);
    const ui::Handle reopened = openRecordingWindow(windowRegistry.testWindow);
    received.clear();
    passAfter(50);
    EXPECT_EQ(countReceived(reopened, ui::WM_USER, msg::repaintLamps), 1);
    EXPECT_EQ(countReceived(method, ui::WM_USER, msg::repaintLamps), 0);
    core.pumpSettings.gearbox.store(0);
    core.currentFlowUlPerSec.store(1.0);
}

TEST_F(CommunicationCycle, SummaryRebuiltFromTheSettingsOnItsPass) {
    core.pumpSettings.pumpSize.store(3);
    core.pumpSettings.gearbox.store(2);
    for (int n = 1; n < summaryPassInterval; ++n)
        passAfter(50);
    EXPECT_NE(summaryText(),
              "Pump:750    Gearbox:RX-GBA3    uL/Rev:750.000    Backlash(uL):disabled");
    passAfter(50);
    EXPECT_EQ(summaryText(),
              "Pump:750    Gearbox:RX-GBA3    uL/Rev:750.000    Backlash(uL):disabled");
    core.pumpSettings.pumpSize.store(1);
    core.pumpSettings.gearbox.store(0);
}

TEST(SettingsSummary, LineFromThePumpSettings) {
    struct Case {
        int size, box, useMeasured, backlashEnabled;
        double backlashUl;
        const char* expected;
    };
    const Case cases[] = {
        {1, 0, 0, 0, 1.0, "Pump:100    Gearbox:RX-GBA1    uL/Rev:100.000    Backlash(uL):disabled"},
        {2, 1, 1, 1, 1.5, "Pump:628    Gearbox:RX-GBA2    uL/Rev:628.436    Backlash(uL):1.500"},
        {0, 3, 1, 1, 0.05, "Pump:4    Gearbox:RX-GBA4    uL/Rev:4.009    Backlash(uL):0.050"},
        {4, -1, 0, 0, 1.0, "Pump:none    Gearbox:none    uL/Rev:none    Backlash(uL):disabled"},
        {-1, 4, 1, 1, 12.25, "Pump:none    Gearbox:none    uL/Rev:none    Backlash(uL):12.250"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        core.pumpSettings.pumpSize.store(c.size);
        core.pumpSettings.gearbox.store(c.box);
        core.pumpSettings.useMeasuredUlPerRev.store(c.useMeasured);
        core.pumpSettings.backlashEnabled.store(c.backlashEnabled);
        core.pumpSettings.backlashUl.store(c.backlashUl);
        rebuildSettingsSummary();
        EXPECT_EQ(summaryText(), c.expected);
    }

    // A hand-edited backlash of absurd size is cut to the line's room, and a
    // small reader buffer gets a terminated prefix.
    core.pumpSettings.backlashEnabled.store(1);
    core.pumpSettings.backlashUl.store(1e300);
    rebuildSettingsSummary();
    const std::string longLine = summaryText();
    EXPECT_EQ(longLine.size(), static_cast<std::size_t>(settingsSummarySize - 1));
    EXPECT_EQ(longLine.rfind("Pump:none    Gearbox:none    uL/Rev:none    Backlash(uL):1", 0), 0u);
    std::array<char, 6> small{};
    small.fill('x');
    copySettingsSummary(small.data(), static_cast<int>(small.size()));
    EXPECT_STREQ(small.data(), "Pump:");

    core.pumpSettings.pumpSize.store(1);
    core.pumpSettings.gearbox.store(0);
    core.pumpSettings.useMeasuredUlPerRev.store(0);
    core.pumpSettings.backlashEnabled.store(0);
    core.pumpSettings.backlashUl.store(1.0);
}

TEST_F(CommunicationCycle, PassAllocatesNothing) {
    pumpDevice.attach(core.pump);
    valveDevice.attach(core.valve);
    openRecordingWindow(windowRegistry.methodWindow);
    openRecordingWindow(windowRegistry.testWindow);
    openRecordingWindow(windowRegistry.statusWindow);
    windowRegistry.initWindow.store(ui::createDialog("DIALOGINIT", mainWindow, initWindowProc));
    core.initRunning.store(1);
    enqueueLine("go3", core.valve.handle.load());
    received.reserve(1000);

    allocations = 0;
    for (int n = 0; n < summaryPassInterval; ++n) {
        fakeNow += 50;
        countingAllocations = true;
        communicationPass(fakeTick);
        countingAllocations = false;
        pumpDevice.answer("\r\n>");
    }
    EXPECT_EQ(allocations, 0);
    EXPECT_GE(pumpDevice.takeLines(true).size(), 5u);
}

// A line the running thread sent, as the serial I/O log saw it: the pass
// waits while its line is inserted, so the count is that of the sending pass.
struct SentLine {
    unsigned pass;
    std::string text; // "PUMP OUT:  VM=1" and the like
};
std::vector<SentLine> sentLines;
cycle_test::FakeDevice* answeringPump = nullptr;

ui::LResult logNotingThePass(ui::Handle window, unsigned message, ui::WParam wParam, ui::LParam) {
    if (message != ui::WM_COMMAND || ui::highWord(wParam) != ui::EN_CHANGE) return 0;
    const std::string log = ui::windowText(ui::dlgItem(window, 3000));
    // Each entry ends with the line's own CR and the log's CR LF.
    const std::size_t end = log.size() - 3;
    const std::size_t start = log.rfind("\r\n", end);
    const std::string entry = log.substr(start == std::string::npos ? 0 : start + 2, end - (start == std::string::npos ? 0 : start + 2));
    sentLines.push_back({communicationPassCount(), entry});
    // The pump answers at once, so it is ready again by the next pass.
    if (answeringPump != nullptr && entry.rfind("PUMP OUT:", 0) == 0) answeringPump->answer("\r\n>");
    return 0;
}

class RunningCycle : public CycleFixture {
  protected:
    void SetUp() override {
        CycleFixture::SetUp();
        pumpDevice.attach(core.pump);
        valveDevice.attach(core.valve);
        sentLines.clear();
        answeringPump = &pumpDevice;
        windowRegistry.ioLogWindow.store(ui::createDialog("DIALOG_1", mainWindow, logNotingThePass));
        startCommunicationThread();
    }
    void TearDown() override {
        stopCommunicationThread();
        windowRegistry.ioLogWindow.store(ui::nullHandle);
        answeringPump = nullptr;
        CycleFixture::TearDown();
    }
    // Waits until `count` lines went out and the pass that sent the last one
    // is over, so what the test queues next wakes a pass of its own.
    static bool sentCount(std::size_t count) {
        return ui::headless::pumpUntil([count] { return sentLines.size() >= count; }, 5000) &&
               ui::headless::pumpUntil([] { return communicationPassCount() > sentLines.back().pass; }, 5000);
    }
};

TEST_F(RunningCycle, ALineQueuedByTheUiThreadStartsAPassButNeverAddsALineToOne) {
    const unsigned earlyBefore = earlyPassCount();
    // Lines behind the first wait for their passes. The port is held while
    // they are queued, so the pass that the first wakes cannot send it before
    // the others are behind it (then each would find an empty ring and wake).
    {
        const std::lock_guard hold(core.valve.portLock);
        for (const char* line : {"go1", "go2", "go3"}) enqueueLine(line, core.valve.handle.load());
    }
    ASSERT_TRUE(sentCount(3));
    // The second pump line waits for the answer to the first; held likewise,
    // or it could find the ring empty while the first is being written.
    {
        const std::lock_guard hold(core.pump.portLock);
        for (const char* line : {"VM=1", "VM=2"}) enqueueLine(line, core.pump.handle.load());
    }
    ASSERT_TRUE(sentCount(5));
    // One line at a time: each can go out at once.
    for (std::size_t n = 0; n < 5; ++n) {
        enqueueLine("cw4", core.valve.handle.load());
        ASSERT_TRUE(sentCount(6 + n));
    }
    EXPECT_EQ(earlyPassCount() - earlyBefore, 7u) << "one early pass for each line that could go out";

    std::vector<std::string> order;
    for (std::size_t i = 0; i < sentLines.size(); ++i) {
        order.push_back(sentLines[i].text);
        for (std::size_t j = 0; j < i; ++j)
            EXPECT_FALSE(sentLines[j].pass == sentLines[i].pass &&
                         sentLines[j].text.substr(0, 4) == sentLines[i].text.substr(0, 4))
                << sentLines[j].text << " and " << sentLines[i].text << " in pass " << sentLines[i].pass;
    }
    EXPECT_EQ(order, (std::vector<std::string>{"VALVE OUT: go1", "VALVE OUT: go2", "VALVE OUT: go3",
                                               "PUMP OUT:  VM=1", "PUMP OUT:  VM=2", "VALVE OUT: cw4",
                                               "VALVE OUT: cw4", "VALVE OUT: cw4", "VALVE OUT: cw4",
                                               "VALVE OUT: cw4"}));
}

TEST_F(RunningCycle, LinesQueuedWithinAPassKeepThePaceOfThePasses) {
    const unsigned earlyBefore = earlyPassCount();
    windowRegistry.initWindow.store(ui::createDialog("DIALOGINIT", mainWindow, initWindowProc));
    core.initRunning.store(1);
    ASSERT_TRUE(ui::headless::pumpUntil([] { return core.initRunning.load() == 0; }, 10000));
    ASSERT_GE(sentLines.size(), 10u);
    EXPECT_EQ(earlyPassCount(), earlyBefore) << "the initialisation's lines woke the thread";
    // Each line is queued in the pass after the answer to the one before, and
    // goes out in the pass after that.
    for (std::size_t i = 1; i < sentLines.size(); ++i)
        EXPECT_EQ(sentLines[i].pass - sentLines[i - 1].pass, 2u) << sentLines[i].text;
}

TEST_F(CommunicationCycle, AnythingThatCanHappenKeepsTheCycleFromResting) {
    struct Blocker {
        const char* name;
        void (*make)();
    };
    const Blocker blockers[] = {
        {"a valve line queued", [] { enqueueLine("cw4", core.valve.handle.load()); }},
        {"a pump reply awaited", [] { core.pump.ready.store(0); }},
        {"a valve reply awaited", [] { core.valve.ready.store(0); }},
        {"an initialisation", [] { core.initRunning.store(1); }},
        {"a method Active", [] { core.methodMode.store(static_cast<int>(MethodMode::Active)); }},
        {"a step wait", [] { core.waitCountdownMs.store(500); }},
        {"motion", [] { core.motionState.pumpMoving.store(1); }},
        {"an Event to take", [] { core.eventSignalled.store(1); }},
    };
    valveDevice.attach(core.valve);
    for (const Blocker& blocker : blockers) {
        SCOPED_TRACE(blocker.name);
        resetSharedState();
        ASSERT_TRUE(cycleCanRest());
        blocker.make();
        EXPECT_FALSE(cycleCanRest());
    }
    resetSharedState();
}

// A run rests while only a person or a caller can move it on; not while it
// can move on by itself or a window shows its time running on.
TEST_F(CommunicationCycle, ARunRestsOnlyWhileItWaitsForAPersonOrACaller) {
    struct Case {
        const char* name;
        void (*make)();
        bool rests;
    };
    const Case cases[] = {
        {"running", [] {}, false},
        {"waiting for Event", [] { core.waitingForEvent.store(1); }, true},
        {"paused", [] { core.methodHeld.store(1); }, true},
        {"finished", [] { core.methodFinished.store(1); }, true},
        {"waiting for Event under the Run view",
         [] {
             core.waitingForEvent.store(1);
             windowRegistry.runViewWindow.store(windowRegistry.mainWindow.load());
         },
         false},
        {"waiting for Event while the valve is to confirm its move",
         [] {
             core.waitingForEvent.store(1);
             beginValveConfirmation(3, 0);
             clearQueue(core.valve);
         },
         false},
        {"paused in a step wait",
         [] {
             core.methodHeld.store(1);
             core.waitCountdownMs.store(500);
         },
         false},
    };
    valveDevice.attach(core.valve);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        resetSharedState();
        core.methodMode.store(static_cast<int>(MethodMode::Active));
        c.make();
        EXPECT_EQ(cycleCanRest(), c.rests);
        for (std::atomic<int>* word : {&core.waitingForEvent, &core.methodHeld, &core.methodFinished}) word->store(0);
        windowRegistry.runViewWindow.store(ui::nullHandle);
        forgetValveConfirmation();
    }
    resetSharedState();
}

// A resting thread: every event that can start something ends the rest, and
// the grid's behaviour after it is that of a thread that never rested.
class RestingCycle : public RunningCycle {
  protected:
    // Waits until the thread rests; the passes it ran so far.
    static unsigned rested() {
        const unsigned rests = cycleRestCount();
        EXPECT_TRUE(ui::headless::pumpUntil([rests] { return cycleRestCount() > rests; }, 10000));
        return communicationPassCount();
    }
    static bool passedSince(unsigned passes) {
        return ui::headless::pumpUntil([passes] { return communicationPassCount() > passes; }, 5000);
    }
};

TEST_F(RestingCycle, AQueuedLineGoesOutInThePassThatEndsTheRest) {
    for (const char* line : {"cw4", "cw2"}) {
        const unsigned passes = rested();
        enqueueLine(line, core.valve.handle.load());
        ASSERT_TRUE(sentCount(sentLines.size() + 1));
        EXPECT_EQ(sentLines.back().text, std::string("VALVE OUT: ") + line);
        EXPECT_EQ(sentLines.back().pass, passes + 1);
    }
}

TEST_F(RestingCycle, BytesFromADeviceEndTheRest) {
    resetTerminalRing();
    rested();
    pumpDevice.answer("er1\r\n");
    std::array<char, slotSize> reply{};
    ASSERT_TRUE(ui::headless::pumpUntil([&reply] { return takeTerminalReply(reply); }, 5000));
    EXPECT_STREQ(reply.data(), "er1");
}

TEST_F(RestingCycle, TheOperatorsCommandsAndWindowsEndTheRest) {
    // A menu item reaches the main window as a command, as a click reaches its dialog.
    unsigned passes = rested();
    ui::sendMessage(mainWindow, ui::WM_COMMAND, ui::makeWParam(40001, 0), 0);
    EXPECT_TRUE(passedSince(passes));

    // A window opened meanwhile gets what it shows from the passes.
    passes = rested();
    const ui::Handle status = openRecordingWindow(windowRegistry.statusWindow);
    ASSERT_TRUE(ui::headless::pumpUntil(
        [status] { return countReceived(status, ui::WM_USER, msg::repaintLamps) > 0; }, 5000));
    EXPECT_GT(communicationPassCount(), passes);
}

TEST_F(RestingCycle, AHangUpEndsTheRest) {
    sim::Pty far;
    ASSERT_TRUE(far.open());
    const port::Handle device = port::openExclusive(far.slavePath().c_str());
    ASSERT_NE(device, port::nullHandle);
    const port::Handle valveBefore = swapHandle(core.valve, device);
    core.valve.portIndex.store(port::portCount - 1);
    const unsigned passes = rested();
    far.close();
    ASSERT_TRUE(ui::headless::pumpUntil([] {
        return std::any_of(sentLines.begin(), sentLines.end(),
                           [](const SentLine& line) { return line.text.find("hung up") != std::string::npos; });
    }, 5000));
    EXPECT_GT(communicationPassCount(), passes);
    stopCommunicationThread();
    resetDeviceWatch();
    port::close(swapHandle(core.valve, valveBefore));
    core.valve.portIndex.store(-1);
}

TEST_F(RestingCycle, AnInitialisationStartedFromRestKeepsThePaceOfThePasses) {
    rested();
    const unsigned rests = cycleRestCount();
    startInitialisation();
    ASSERT_EQ(core.initRunning.load(), 1);
    ASSERT_TRUE(ui::headless::pumpUntil([] { return core.initRunning.load() == 0; }, 10000));
    ASSERT_GE(sentLines.size(), 10u);
    EXPECT_EQ(cycleRestCount(), rests);
    for (std::size_t i = 1; i < sentLines.size(); ++i)
        EXPECT_EQ(sentLines[i].pass - sentLines[i - 1].pass, 2u) << sentLines[i].text;
}

TEST_F(RestingCycle, AnUnansweredLineFromRestTimesOutOnce) {
    answeringPump = nullptr;
    rested();
    const unsigned rests = cycleRestCount();
    enqueueLine("VM=2432", core.pump.handle.load());
    ASSERT_TRUE(ui::headless::pumpUntil(
        [this] { return countReceived(mainWindow, ui::WM_USER, msg::deviceTimeout) > 0; }, 10000));
    EXPECT_EQ(cycleRestCount(), rests) << "rested while the reply was awaited";
    rested();
    EXPECT_EQ(countReceived(mainWindow, ui::WM_USER, msg::deviceTimeout), 1);
}

TEST_F(CommunicationCycle, ThreadStopsWhileItWaitsForTheUiThread) {
    // Every pass sends the Init window a step and waits for it; stopping must
    // serve those sends, or the join would never return.
    windowRegistry.initWindow.store(ui::createDialog("DIALOGINIT", mainWindow, initWindowProc));
    core.initRunning.store(1);
    startCommunicationThread();
    EXPECT_TRUE(ui::headless::pumpUntil([] { return core.initIndex.load() >= 3; }, 5000));
    stopCommunicationThread();
    const int index = core.initIndex.load();
    ui::headless::pumpMessages();
    EXPECT_EQ(core.initIndex.load(), index);
    EXPECT_GE(ui::progressPosition(screen.initProgressBar), 3);
}

} // namespace
