#include "core/communication_cycle.h"

#include <array>
#include <atomic>
#include <climits>
#include <cstdlib>
#include <sys/prctl.h>
#include <ctime>
#include <pthread.h>
#include <thread>

#include "core/controller_init.h"
#include "core/core.h"
#include "core/lamp_state.h"
#include "core/method_runner.h"
#include "core/motion.h"
#include "core/motion_state.h"
#include "core/unreported_move.h"
#include "core/valve_confirmation.h"
#include "events/notices.h"
#include "platform/clock/clock.h"
#include "platform/clock/wakeable_sleep.h"
#include "platform/ui/view.h"
#include "record/run_events.h"
#include "serial/channel.h"
#include "serial/reconnect.h"

namespace {

// Communication thread only (or the test driving the passes).
std::uint32_t lastTick = 0;

// The live windows hear of a change in the pass it happens and, besides, once
// a second.
constexpr std::uint32_t heartbeatMs = 1000;
bool heartbeatStarted = false;
std::uint32_t lastHeartbeatTick = 0;

// The windows' side, told after each pass; none without windows.
std::atomic<void (*)(bool)> liveViewShow{nullptr};
std::atomic<void (*)()> liveViewForget{nullptr};
std::atomic<bool (*)()> liveViewShowsRunTime{nullptr};

std::thread cycleThread;
std::atomic<bool> stopRequested{false};
std::atomic<bool> cycleFinished{true};

WakeableSleep cycleSleep;
// Ends a rest only, so that what the UI thread does never ends a sleep of the grid early.
WakeableSleep restWake;
std::atomic<unsigned> passCount{0};
std::atomic<unsigned> earlyPasses{0};
std::atomic<unsigned> restsBegun{0};
// Counted by every noteCycleActivity; a rest begins only if it did not move
// since the last pass began, and ends when it moves (woken while `resting`).
std::atomic<unsigned> activityCount{0};
std::atomic<bool> resting{false};
std::atomic<void (*)()> passObserver{nullptr};
// Set while this thread runs a pass: what the pass queues wakes nothing.
thread_local bool insidePass = false;

class PassScope {
  public:
    PassScope() { insidePass = true; }
    ~PassScope() { insidePass = false; }
    PassScope(const PassScope&) = delete;
    PassScope& operator=(const PassScope&) = delete;
};

int clampToInt(std::uint32_t ms) {
    return ms > INT_MAX ? INT_MAX : static_cast<int>(ms);
}

void countReplyTimeout(SerialChannel& channel, bool sentThisPass, int elapsedMs,
                       int device) {
    // The time since the previous pass passed mostly before this pass's line
    // went out; counting it would end the fresh countdown up to a period early.
    if (sentThisPass) return;
    if (!tickReplyTimeout(channel, elapsedMs)) return;
    // Here rather than when the main window gets the report: a row that the
    // runner starts later in this pass keeps its lines.
    cancelInitialisation(device == 1);
    notify(Notice::DeviceTimeout, device);
}

// The wait runs down only while the pump stands still, and never below 0.
void runDownStepWait(std::uint32_t elapsedMs) {
    const int wait = core.waitCountdownMs.load();
    if (wait == 0 || core.motionState.pumpMoving.load() != 0) return;
    const long long left = static_cast<long long>(wait) - static_cast<long long>(elapsedMs);
    // A wait reset by the UI thread meanwhile stays reset.
    int expected = wait;
    if (core.waitCountdownMs.compare_exchange_strong(expected, left <= 0 ? 0 : static_cast<int>(left)) && left <= 0)
        recordRunEvent(RunEventKind::WaitOver);
}

LampState currentLampState(bool methodWindowOpen) {
    LampState state = LampState::Ready;
    const bool moving = core.motionState.pumpMoving.load() != 0;
    if (moving) {
        if (core.motionState.lastMoveForward.load() == 0)
            state = LampState::Aspirating;
        else if (core.motionState.washing.load() != 0)
            state = LampState::Washing;
        else
            state = LampState::Dispensing;
    }
    // Only a running method has step waits worth showing.
    if (methodWindowOpen && core.waitCountdownMs.load() != 0 && !moving) state = LampState::Waiting;
    return state;
}

bool heartbeatDue(std::uint32_t nowTick) {
    if (heartbeatStarted && nowTick - lastHeartbeatTick < heartbeatMs) return false;
    heartbeatStarted = true;
    lastHeartbeatTick = nowTick;
    return true;
}

// A run moves on only when a person or a caller acts (an Event, Run after a
// pause, Reset after its end; each wakes a rest), unless a valve answer is
// awaited or a window shows its time running on.
bool methodCanRest() {
    if (currentMethodMode() != MethodMode::Active) return true;
    const bool waitsForACaller = core.waitingForEvent.load() != 0 || core.methodHeld.load() != 0 ||
                                 core.methodFinished.load() != 0;
    if (!waitsForACaller || valveConfirmationPending()) return false;
    bool (*const showsRunTime)() = liveViewShowsRunTime.load();
    return showsRunTime == nullptr || !showsRunTime();
}

bool channelAtRest(const SerialChannel& channel) {
    return channel.ready.load() == 1 && channel.queueHead.load() == channel.queueTail.load();
}

// Sleeps until something can happen; false, at once, when something happened
// since the pass that began with `activitySeen` (or could now).
bool rest(unsigned activitySeen) {
    // A wake meant for an earlier rest; what happened since the pass began is counted.
    restWake.forgetWakes();
    resting.store(true);
    // Seen here, or else the change's noteCycleActivity sees `resting` and wakes.
    if (activityCount.load() != activitySeen || !cycleCanRest() || stopRequested.load()) {
        resting.store(false);
        return false;
    }
    ++restsBegun;
    ui::wakeWaitingUiThread();
    const std::array<int, 3> watched{core.pump.handle.load(), core.valve.handle.load(), restWake.descriptor()};
    // A line queued now (enqueueLine) and the stop wake cycleSleep itself: a
    // line's pass then comes early, as on the grid.
    if (cycleSleep.sleepUntil(watched) && !stopRequested.load()) ++earlyPasses;
    resting.store(false);
    return true;
}

void cycleLoop() {
    // The default 50 us timer slack would land on every sleep that sets the period.
    prctl(PR_SET_TIMERSLACK, 1000UL, 0UL, 0UL, 0UL);
    int quietPasses = 0;
    while (!stopRequested.load()) {
        const unsigned activityBefore = activityCount.load();
        communicationPass(tickCount);
        // A wait of the UI thread for what a pass changes looks again.
        ui::wakeWaitingUiThread();
        quietPasses = cycleCanRest() && activityCount.load() == activityBefore ? quietPasses + 1 : 0;
        if (quietPasses >= quietPassesBeforeRest && rest(activityBefore)) {
            // Whatever ended the rest gets its pass now and the grid after it.
            quietPasses = 0;
            continue;
        }
        if (cycleSleep.sleepMs(cycleSleepMs) && !stopRequested.load()) ++earlyPasses;
    }
    cycleFinished.store(true);
    ui::wakeWaitingUiThread();
}

} // namespace

void communicationPass(TickSource readTick) {
    const PassScope scope;
    ++passCount;
    watchDevice(core.pump);
    watchDevice(core.valve);
    logLinesWrittenAhead(core.pump);
    drainInput(core.pump);
    const bool pumpSent = sendNextLine(core.pump);
    logLinesWrittenAhead(core.valve);
    drainInput(core.valve);
    const bool valveSent = sendNextLine(core.valve);

    if (core.initRunning.load() == 1 && core.pump.ready.load() == 1) initialisationStep();

    const std::uint32_t nowTick = readTick();
    // Unsigned difference: right across the wrap of the 32-bit tick count. The
    // first pass has no previous tick and counts nothing.
    const std::uint32_t elapsedMs = lastTick != 0 ? nowTick - lastTick : 0;
    if (lastTick != 0) {
        countReplyTimeout(core.pump, pumpSent, clampToInt(elapsedMs), 1);
        countReplyTimeout(core.valve, valveSent, clampToInt(elapsedMs), 2);
    }
    runDownStepWait(elapsedMs);
    (void)checkUnreportedEnd(nowTick);

    // A method is loaded exactly while the Method window is open.
    const bool methodLoaded = currentMethodMode() != MethodMode::None;
    core.lampState.store(static_cast<int>(currentLampState(methodLoaded)));

    lastTick = nowTick;

    const bool heartbeat = heartbeatDue(nowTick);
    if (methodLoaded) runMethodCycle();

    if (void (*const show)(bool) = liveViewShow.load()) show(heartbeat);
    if (void (*const observer)() = passObserver.load()) observer();
}

void setPassObserver(void (*observer)()) { passObserver.store(observer); }

void wakeForQueuedLine() {
    if (!insidePass) cycleSleep.wake();
}

void noteCycleActivity() {
    activityCount.fetch_add(1);
    if (resting.load()) restWake.wake();
}

bool cycleCanRest() {
    return channelAtRest(core.pump) && channelAtRest(core.valve) && core.initRunning.load() == 0 &&
           methodCanRest() && core.waitCountdownMs.load() == 0 &&
           core.motionState.pumpMoving.load() == 0 && core.eventSignalled.load() == 0 && !reopenPending(core.pump) && !reopenPending(core.valve);
}

unsigned communicationPassCount() { return passCount.load(); }
unsigned earlyPassCount() { return earlyPasses.load(); }
unsigned cycleRestCount() { return restsBegun.load(); }

double communicationThreadCpuSeconds() {
    if (!cycleThread.joinable()) return 0.0;
    clockid_t clock{};
    timespec used{};
    if (pthread_getcpuclockid(cycleThread.native_handle(), &clock) != 0 || clock_gettime(clock, &used) != 0) return 0.0;
    return static_cast<double>(used.tv_sec) + static_cast<double>(used.tv_nsec) / 1e9;
}

void resetCommunicationCycle() {
    lastTick = 0;
    heartbeatStarted = false;
    if (void (*const forget)() = liveViewForget.load()) forget();
}

void setLiveView(LiveView view) {
    liveViewForget.store(view.forget);
    liveViewShowsRunTime.store(view.showsRunTime);
    liveViewShow.store(view.show);
}

void startCommunicationThread() {
    if (cycleThread.joinable()) return;
    // Registered after `core` and this file's objects were made, so it runs
    // before they are destroyed: a running thread's destruction would end the
    // process in std::terminate, with the pump moving on.
    [[maybe_unused]] static const int stopsAtExit = std::atexit(stopCommunicationThreadAtExit);
    resetCommunicationCycle();
    stopRequested.store(false);
    cycleFinished.store(false);
    ui::setActivityListener(noteCycleActivity);
    cycleThread = std::thread(cycleLoop);
}

void stopCommunicationThread() {
    if (!cycleThread.joinable()) return;
    stopRequested.store(true);
    cycleSleep.wake();
    // The last pass may be waiting for this thread (a sent message, a box).
    if (ui::onUiThread()) ui::serveWhile([](void*) { return !cycleFinished.load(); }, nullptr);
    cycleThread.join();
}

void stopCommunicationThreadAtExit() {
    if (!cycleThread.joinable()) return;
    if (core.motionState.pumpMoving.load() != 0) stopPumpFirst();
    // The last pass may wait for the UI thread, which serves nothing any more.
    ui::stopServingOtherThreads();
    stopRequested.store(true);
    cycleSleep.wake();
    cycleThread.join();
}
