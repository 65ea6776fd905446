#include "method/method_runner.h"

#include <mutex>

#include "events/notices.h"
#include "method/method_table.h"
#include "method/method_window.h"
#include "method/step_record.h"
#include "platform/clock/clock.h"
#include "pump/delivery_tally.h"
#include "pump/motion.h"
#include "pump/motion_state.h"
#include "record/run_events.h"
#include "record/run_recorder.h"
#include "serial/channel.h"
#include "serial/reconnect.h"
#include "serial/communication_cycle.h"
#include "valve/valve_commands.h"

std::atomic<int> methodMode{static_cast<int>(MethodMode::None)};
std::atomic<int> currentStep{-1};
std::atomic<int> eventSignalled{0};
std::atomic<int> waitCountdownMs{0};
std::atomic<int> repetitionsBegun{0};
std::atomic<int> repetitionLimit{0};
std::atomic<int> methodFinished{0};
std::atomic<int> waitingForEvent{0};
std::atomic<std::uint32_t> runBeganTick{0};
std::atomic<std::uint32_t> rowBeganTick{0};
std::atomic<double> runBeganFinishedUl{0.0};
std::atomic<int> methodHeld{0};
std::atomic<int> unattendedRun{0};

namespace {
std::atomic<void (*)(int)> rowStartObserver{nullptr};
} // namespace

void setRowStartObserver(void (*observer)(int row)) { rowStartObserver.store(observer); }

namespace {

// Keeps a mode change out of the runner's decision to start a row and the
// start itself, so no row starts after a Reset. Never held while waiting for
// the other thread: the box of a send ring that the row's lines fill up is
// shown only after the lock is released.
std::mutex modeLock;

// Communication thread (and Reset, under the lock): a valve row started while
// nobody watches, and the valve lines received when it started; the next row
// waits for one more.
bool valveAnswerAwaited = false;
unsigned valveLinesAtRow = 0;
// Communication thread: rows started since the program began.
std::uint32_t rowsStarted = 0;
// Under the lock: the devices' time-outs when the run began. Nobody watching,
// no row starts after a fault (the session then stops the run).
unsigned timeoutsAtRun = 0;
unsigned timeoutsSoFar() { return pump.timeouts.load() + valve.timeouts.load(); }
bool faultSinceRunBegan() {
    return timeoutsSoFar() != timeoutsAtRun || deviceGone(pump) || deviceGone(valve);
}

// Steps 2 to 6 of a pass, under the lock.
void decideAndStart(bool event, bool repeat) {
    const int count = methodTable.stepCount.load();
    const int step = currentStep.load();
    if (currentMethodMode() != MethodMode::Active || motionState.pumpMoving.load() != 0 ||
        waitCountdownMs.load() != 0 || count <= 0 || step >= count || methodHeld.load() != 0)
        return;
    if (unattendedRun.load() != 0 && faultSinceRunBegan()) return;
    if (valveAnswerAwaited && valve.linesReceived.load() == valveLinesAtRow) return;
    valveAnswerAwaited = false;
    const bool atLastRow = step == count - 1;
    const int candidate = atLastRow ? 0 : step + 1;
    decodeRow(candidate);
    // The end does not wait for an event that row 0 of a next repetition,
    // which will not come, is gated on.
    const int limit = repetitionLimit.load();
    if (atLastRow && (!repeat || (limit > 0 && repetitionsBegun.load() >= limit))) {
        methodFinished.store(1);
        recordMethodEnded();
        return;
    }
    waitingForEvent.store(workingStep.eventGated && !event ? 1 : 0);
    if (workingStep.eventGated && !event) return;

    if (candidate == 0) repetitionsBegun.fetch_add(1);
    methodFinished.store(0);
    rowBeganTick.store(tickCount());
    currentStep.store(candidate);
    recordRowStarted(candidate, workingStep);
    ++rowsStarted;
    switch (workingStep.kind) {
    case StepKind::Aspirate:
        moveVolume(workingStep.flowUlPerSec, workingStep.volumeUl, PumpDirection::Aspirate);
        break;
    case StepKind::Dispense:
        moveVolume(workingStep.flowUlPerSec, workingStep.volumeUl, PumpDirection::Dispense);
        break;
    case StepKind::Wash:
        moveVolume(workingStep.flowUlPerSec, workingStep.volumeUl, PumpDirection::Wash);
        break;
    case StepKind::MultiValve:
        queueValveMove(workingStep.valvePosition, workingStep.valveDirection, ValveKind::MultiPosition);
        break;
    case StepKind::TwoPosValve:
        queueValveMove(workingStep.valvePosition, workingStep.valveDirection, ValveKind::TwoPosition);
        break;
    case StepKind::None:
        break;
    }
    if (workingStep.kind == StepKind::MultiValve || workingStep.kind == StepKind::TwoPosValve) {
        valveAnswerAwaited = unattendedRun.load() != 0;
        valveLinesAtRow = valve.linesReceived.load();
    }
    // A negative wait is no wait.
    waitCountdownMs.store(workingStep.waitMs > 0 ? workingStep.waitMs : 0);
}

} // namespace

namespace {
// Under the lock: the runner as Reset leaves it.
void resetRunner() {
    currentStep.store(-1);
    eventSignalled.store(0);
    motionState.pumpMoving.store(0);
    waitCountdownMs.store(0);
    repetitionsBegun.store(0);
    // A count given with Run holds for that run only: after Reset the Repeat
    // box alone decides again.
    repetitionLimit.store(0);
    methodFinished.store(0);
    waitingForEvent.store(0);
    methodHeld.store(0);
    valveAnswerAwaited = false;
}
} // namespace

void setMethodMode(MethodMode mode) {
    // The record begins before the first row can start.
    if (mode == MethodMode::Active && currentMethodMode() != MethodMode::Active) beginRunRecord();
    MethodMode before = MethodMode::None;
    {
        std::lock_guard guard(modeLock);
        before = static_cast<MethodMode>(methodMode.exchange(static_cast<int>(mode)));
        if (mode == MethodMode::Idle) resetRunner();
        // The next run is the operator's unless its caller says otherwise.
        if (mode != MethodMode::Active) unattendedRun.store(0);
        if (mode == MethodMode::Active && before != MethodMode::Active) {
            timeoutsAtRun = timeoutsSoFar();
            runBeganTick.store(tickCount());
            runBeganFinishedUl.store(deliveryTally.finishedUl.load());
        }
    }
    // The runner is halted: a row it started before the lock was taken loses
    // the lines that have not gone out, and the stop line is the next one.
    if (mode == MethodMode::Idle) {
        if (before == MethodMode::Active) stopPumpFirst();
        else stopPump();
    }
    // The record ends with what went out.
    if (mode != MethodMode::Active && before == MethodMode::Active)
        endRunRecord(RunEventKind::Reset, tallyAwaitsReportedEnd());
    notify(Notice::MethodModeChanged);
    noteCycleActivity();
}

bool haltMethodRun() {
    {
        std::lock_guard guard(modeLock);
        if (currentMethodMode() != MethodMode::Active) return false;
        methodMode.store(static_cast<int>(MethodMode::Idle));
        resetRunner();
        unattendedRun.store(0);
    }
    stopPumpFirst();
    endRunRecord(RunEventKind::Reset, tallyAwaitsReportedEnd());
    notify(Notice::MethodModeChanged);
    return true;
}

void signalMethodEvent() {
    if (motionState.pumpMoving.load() != 0) return;
    eventSignalled.store(1);
    recordRunEvent(RunEventKind::EventPressed);
    noteCycleActivity();
}

void runMethodCycle() {
    const bool event = eventSignalled.exchange(0) != 0;
    // Read once, before the decision: this reading counts for the whole pass.
    const bool repeat = repeatBoxTicked.load() != 0;
    const std::uint32_t rowsBefore = rowsStarted;
    {
        // Declared before the lock, so it ends after it.
        const WrapBoxDeferral boxAfterLock;
        std::lock_guard guard(modeLock);
        decideAndStart(event, repeat);
    }
    if (void (*const observer)(int) = rowStartObserver.load(); observer != nullptr && rowsStarted != rowsBefore)
        observer(currentStep.load());
}
