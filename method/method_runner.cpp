#include "method/method_runner.h"

#include <mutex>

#include "events/cycle_wake.h"
#include "events/notices.h"
#include "method/method_table.h"
#include "method/step_record.h"
#include "method/valve_confirmation.h"
#include "platform/clock/clock.h"
#include "pump/delivery_tally.h"
#include "pump/motion.h"
#include "pump/motion_state.h"
#include "pump/unreported_move.h"
#include "record/run_events.h"
#include "record/run_recorder.h"
#include "serial/channel.h"
#include "serial/reconnect.h"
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
std::atomic<int> repeatBoxTicked{0};
std::atomic<int> unattendedRun{0};
std::atomic<int> nobodyWatching{0};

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

// Communication thread: rows started since the program began.
std::uint32_t rowsStarted = 0;
// Under the lock: the devices' time-outs when the run began. Nobody watching,
// no row starts after a fault (the session then stops the run).
unsigned timeoutsAtRun = 0;
unsigned timeoutsSoFar() { return pump.timeouts.load() + valve.timeouts.load(); }
unsigned unconfirmedAtRun = 0;
bool faultSinceRunBegan() {
    return timeoutsSoFar() != timeoutsAtRun || unconfirmedValveMoves() != unconfirmedAtRun || deviceGone(pump) ||
           deviceGone(valve);
}

// Steps 2 to 6 of a pass, under the lock.
void decideAndStart(bool event, bool repeat) {
    const int count = methodTable.stepCount.load();
    const int step = currentStep.load();
    if (currentMethodMode() != MethodMode::Active || motionState.pumpMoving.load() != 0 ||
        waitCountdownMs.load() != 0 || count <= 0 || step >= count || methodHeld.load() != 0)
        return;
    // A valve move nobody watches is one the next row builds on only once the
    // valve confirmed it; a valve that did not answer or named another
    // position is a fault, and a run that goes on at faults goes on.
    const ValveConfirmation confirmation = stepValveConfirmation(tickCount());
    if (confirmation == ValveConfirmation::Unconfirmed)
        recordPortEvent(RunEventKind::ValveUnconfirmed, RunDevice::Valve, unconfirmedValveMoveText());
    if (unattendedRun.load() != 0 && faultSinceRunBegan()) return;
    if (confirmation == ValveConfirmation::Waiting) return;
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
        if (moveVolume(workingStep.flowUlPerSec, workingStep.volumeUl, PumpDirection::Aspirate))
            expectedEndIsMethodRows();
        break;
    case StepKind::Dispense:
        if (moveVolume(workingStep.flowUlPerSec, workingStep.volumeUl, PumpDirection::Dispense))
            expectedEndIsMethodRows();
        break;
    case StepKind::Wash:
        if (moveVolume(workingStep.flowUlPerSec, workingStep.volumeUl, PumpDirection::Wash)) expectedEndIsMethodRows();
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
    if ((workingStep.kind == StepKind::MultiValve || workingStep.kind == StepKind::TwoPosValve) &&
        nobodyWatching.load() != 0)
        beginValveConfirmation(workingStep.kind == StepKind::TwoPosValve && workingStep.valvePosition != 1
                                   ? 2
                                   : workingStep.valvePosition,
                               tickCount());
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
    forgetValveConfirmation();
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
        if (mode != MethodMode::Active) {
            unattendedRun.store(0);
            nobodyWatching.store(0);
        }
        if (mode == MethodMode::Active && before != MethodMode::Active) {
            timeoutsAtRun = timeoutsSoFar();
            unconfirmedAtRun = unconfirmedValveMoves();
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
        nobodyWatching.store(0);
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
