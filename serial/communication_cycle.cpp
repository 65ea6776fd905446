#include "serial/communication_cycle.h"

#include <atomic>
#include <climits>
#include <sys/prctl.h>
#include <thread>

#include "app/messages.h"
#include "app/window_registry.h"
#include "method/method_runner.h"
#include "platform/clock/clock.h"
#include "pump/controller_init.h"
#include "pump/motion_state.h"
#include "record/run_events.h"
#include "serial/channel.h"
#include "serial/lamp_state.h"
#include "serial/reconnect.h"
#include "serial/settings_summary.h"

namespace {

// Communication thread only (or the test driving the passes).
std::uint32_t lastTick = 0;
int summaryCycleCounter = 0;

std::thread cycleThread;
std::atomic<bool> stopRequested{false};
std::atomic<bool> cycleFinished{true};

int clampToInt(std::uint32_t ms) {
    return ms > INT_MAX ? INT_MAX : static_cast<int>(ms);
}

void countReplyTimeout(SerialChannel& channel, bool sentThisPass, int elapsedMs,
                       ui::LParam device) {
    // The time since the previous pass passed mostly before this pass's line
    // went out; counting it would end the fresh countdown up to a period early.
    if (sentThisPass) return;
    if (!tickReplyTimeout(channel, elapsedMs)) return;
    recordRunEvent(device == 1 ? RunEventKind::PumpTimeout : RunEventKind::ValveTimeout,
                   device == 1 ? RunDevice::Pump : RunDevice::Valve);
    // Here rather than when the main window gets the report: a row that the
    // runner starts later in this pass keeps its lines.
    cancelInitialisation();
    msg::postUser(windowRegistry.mainWindow.load(), msg::deviceTimeout, device);
}

// The wait runs down only while the pump stands still, and never below 0.
void runDownStepWait(std::uint32_t elapsedMs) {
    const int wait = waitCountdownMs.load();
    if (wait == 0 || motionState.pumpMoving.load() != 0) return;
    const long long left = static_cast<long long>(wait) - static_cast<long long>(elapsedMs);
    // A wait reset by the UI thread meanwhile stays reset.
    int expected = wait;
    if (waitCountdownMs.compare_exchange_strong(expected, left <= 0 ? 0 : static_cast<int>(left)) && left <= 0)
        recordRunEvent(RunEventKind::WaitOver);
}

LampState currentLampState(bool methodWindowOpen) {
    LampState state = LampState::Ready;
    const bool moving = motionState.pumpMoving.load() != 0;
    if (moving) {
        if (motionState.lastMoveForward.load() == 0)
            state = LampState::Aspirating;
        else if (motionState.washing.load() != 0)
            state = LampState::Washing;
        else
            state = LampState::Dispensing;
    }
    // Only a running method has step waits worth showing.
    if (methodWindowOpen && waitCountdownMs.load() != 0 && !moving) state = LampState::Waiting;
    return state;
}

void cycleLoop() {
    // The default 50 us timer slack lands on every wait of every pass: the
    // empty reads and the sleep that set the period.
    prctl(PR_SET_TIMERSLACK, 1000UL, 0UL, 0UL, 0UL);
    while (!stopRequested.load()) {
        communicationPass(tickCount);
        sleepMs(cycleSleepMs);
    }
    cycleFinished.store(true);
}

} // namespace

void communicationPass(TickSource readTick) {
    watchDevice(pump);
    watchDevice(valve);
    drainInput(pump);
    const bool pumpSent = sendNextLine(pump);
    drainInput(valve);
    const bool valveSent = sendNextLine(valve);

    if (initRunning.load() == 1 && pump.ready.load() == 1) initialisationStep();

    const std::uint32_t nowTick = readTick();
    // Unsigned difference: right across the wrap of the 32-bit tick count. The
    // first pass has no previous tick and counts nothing.
    const std::uint32_t elapsedMs = lastTick != 0 ? nowTick - lastTick : 0;
    if (lastTick != 0) {
        countReplyTimeout(pump, pumpSent, clampToInt(elapsedMs), 1);
        countReplyTimeout(valve, valveSent, clampToInt(elapsedMs), 2);
    }
    runDownStepWait(elapsedMs);

    const ui::Handle methodWindow = windowRegistry.methodWindow.load();
    lampState.store(static_cast<int>(currentLampState(methodWindow != ui::nullHandle)));

    lastTick = nowTick;

    if (methodWindow != ui::nullHandle) runMethodCycle();

    msg::postUser(windowRegistry.methodWindow.load(), msg::repaintLamps);
    msg::postUser(windowRegistry.testWindow.load(), msg::repaintLamps);
    msg::postUser(windowRegistry.statusWindow.load(), msg::repaintLamps);
    msg::postUser(windowRegistry.runViewWindow.load(), msg::repaintLamps);

    const int passesBefore = summaryCycleCounter++;
    if (passesBefore >= summaryPassInterval - 1) {
        summaryCycleCounter = 0;
        rebuildSettingsSummary();
        msg::postUser(windowRegistry.testWindow.load(), msg::showSummary);
        msg::postUser(windowRegistry.methodWindow.load(), msg::showSummary);
    }
}

void resetCommunicationCycle() {
    lastTick = 0;
    summaryCycleCounter = 0;
}

void startCommunicationThread() {
    if (cycleThread.joinable()) return;
    resetCommunicationCycle();
    stopRequested.store(false);
    cycleFinished.store(false);
    cycleThread = std::thread(cycleLoop);
}

void stopCommunicationThread() {
    if (!cycleThread.joinable()) return;
    stopRequested.store(true);
    // The last pass may be waiting for this thread (a sent message, a box).
    if (ui::onUiThread()) ui::serveWhile([](void*) { return !cycleFinished.load(); }, nullptr);
    cycleThread.join();
}
