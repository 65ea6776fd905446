#include "core/method_runner.h"

#include <mutex>

#include "core/core.h"
#include "core/delivery_tally.h"
#include "core/motion.h"
#include "core/motion_state.h"
#include "core/unreported_move.h"
#include "core/valve_confirmation.h"
#include "core/valve_move.h"
#include "core/working_step.h"
#include "events/cycle_wake.h"
#include "events/notices.h"
#include "method/method_table.h"
#include "method/step_record.h"
#include "platform/clock/clock.h"
#include "record/run_events.h"
#include "record/run_recorder.h"
#include "serial/channel.h"
#include "serial/reconnect.h"
#include "valve/valve_commands.h"

MethodMode currentMethodMode() { return static_cast<MethodMode>(core.methodMode.load()); }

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
unsigned timeoutsSoFar() { return core.pump.timeouts.load() + core.valve.timeouts.load(); }
unsigned unconfirmedAtRun = 0;
bool faultSinceRunBegan() {
    return timeoutsSoFar() != timeoutsAtRun || unconfirmedValveMoves() != unconfirmedAtRun || deviceGone(core.pump) ||
           deviceGone(core.valve);
}

// Steps 2 to 6 of a pass, under the lock.
void decideAndStart(bool event, bool repeat) {
    const int count = core.methodTable.stepCount.load();
    const int step = core.currentStep.load();
    if (currentMethodMode() != MethodMode::Active || core.motionState.pumpMoving.load() != 0 ||
        core.waitCountdownMs.load() != 0 || count <= 0 || step >= count || core.methodHeld.load() != 0)
        return;
    // A valve move nobody watches is one the next row builds on only once the
    // valve confirmed it; a valve that did not answer or named another
    // position is a fault, and a run that goes on at faults goes on.
    const ValveConfirmation confirmation = stepValveConfirmation(tickCount());
    if (confirmation == ValveConfirmation::Unconfirmed)
        recordPortEvent(RunEventKind::ValveUnconfirmed, RunDevice::Valve, unconfirmedValveMoveText());
    if (core.unattendedRun.load() != 0 && faultSinceRunBegan()) return;
    if (confirmation == ValveConfirmation::Waiting) return;
    const bool atLastRow = step == count - 1;
    const int candidate = atLastRow ? 0 : step + 1;
    decodeRow(candidate);
    // The end does not wait for an event that row 0 of a next repetition,
    // which will not come, is gated on.
    const int limit = core.repetitionLimit.load();
    if (atLastRow && (!repeat || (limit > 0 && core.repetitionsBegun.load() >= limit))) {
        core.methodFinished.store(1);
        recordMethodEnded();
        return;
    }
    core.waitingForEvent.store(core.workingStep.eventGated && !event ? 1 : 0);
    if (core.workingStep.eventGated && !event) return;

    if (candidate == 0) core.repetitionsBegun.fetch_add(1);
    core.methodFinished.store(0);
    core.rowBeganTick.store(tickCount());
    core.currentStep.store(candidate);
    recordRowStarted(candidate, core.workingStep);
    ++rowsStarted;
    switch (core.workingStep.kind) {
    case StepKind::Aspirate:
        if (moveVolume(core.workingStep.flowUlPerSec, core.workingStep.volumeUl, PumpDirection::Aspirate))
            expectedEndIsMethodRows();
        break;
    case StepKind::Dispense:
        if (moveVolume(core.workingStep.flowUlPerSec, core.workingStep.volumeUl, PumpDirection::Dispense))
            expectedEndIsMethodRows();
        break;
    case StepKind::Wash:
        if (moveVolume(core.workingStep.flowUlPerSec, core.workingStep.volumeUl, PumpDirection::Wash)) expectedEndIsMethodRows();
        break;
    case StepKind::MultiValve:
        queueValveMove(core.workingStep.valvePosition, core.workingStep.valveDirection, ValveKind::MultiPosition);
        break;
    case StepKind::TwoPosValve:
        queueValveMove(core.workingStep.valvePosition, core.workingStep.valveDirection, ValveKind::TwoPosition);
        break;
    case StepKind::None:
        break;
    }
    if ((core.workingStep.kind == StepKind::MultiValve || core.workingStep.kind == StepKind::TwoPosValve) &&
        core.nobodyWatching.load() != 0)
        beginValveConfirmation(core.workingStep.kind == StepKind::TwoPosValve && core.workingStep.valvePosition != 1
                                   ? 2
                                   : core.workingStep.valvePosition,
                               tickCount());
    // A negative wait is no wait.
    core.waitCountdownMs.store(core.workingStep.waitMs > 0 ? core.workingStep.waitMs : 0);
}

} // namespace

namespace {
// Under the lock: the runner as Reset leaves it.
void resetRunner() {
    core.currentStep.store(-1);
    core.eventSignalled.store(0);
    core.motionState.pumpMoving.store(0);
    core.waitCountdownMs.store(0);
    core.repetitionsBegun.store(0);
    // A count given with Run holds for that run only: after Reset the Repeat
    // box alone decides again.
    core.repetitionLimit.store(0);
    core.methodFinished.store(0);
    core.waitingForEvent.store(0);
    core.methodHeld.store(0);
    forgetValveConfirmation();
}
} // namespace

void setMethodMode(MethodMode mode) {
    MethodMode before = MethodMode::None;
    {
        std::lock_guard guard(modeLock);
        before = static_cast<MethodMode>(core.methodMode.exchange(static_cast<int>(mode)));
        if (mode == MethodMode::Idle) resetRunner();
        // The next run is the operator's unless its caller says otherwise.
        if (mode != MethodMode::Active) {
            core.unattendedRun.store(0);
            core.nobodyWatching.store(0);
        }
        if (mode == MethodMode::Active && before != MethodMode::Active) {
            timeoutsAtRun = timeoutsSoFar();
            unconfirmedAtRun = unconfirmedValveMoves();
            core.runBeganTick.store(tickCount());
            core.runBeganFinishedUl.store(core.deliveryTally.finishedUl.load());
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
        core.methodMode.store(static_cast<int>(MethodMode::Idle));
        resetRunner();
        core.unattendedRun.store(0);
        core.nobodyWatching.store(0);
    }
    stopPumpFirst();
    endRunRecord(RunEventKind::Reset, tallyAwaitsReportedEnd());
    notify(Notice::MethodModeChanged);
    return true;
}

void signalMethodEvent() {
    if (core.motionState.pumpMoving.load() != 0) return;
    core.eventSignalled.store(1);
    recordRunEvent(RunEventKind::EventPressed);
    noteCycleActivity();
}

void runMethodCycle() {
    const bool event = core.eventSignalled.exchange(0) != 0;
    // Read once, before the decision: this reading counts for the whole pass.
    const bool repeat = core.repeatBoxTicked.load() != 0;
    const std::uint32_t rowsBefore = rowsStarted;
    {
        // Declared before the lock, so it ends after it.
        const WrapBoxDeferral boxAfterLock;
        std::lock_guard guard(modeLock);
        decideAndStart(event, repeat);
    }
    if (void (*const observer)(int) = rowStartObserver.load(); observer != nullptr && rowsStarted != rowsBefore)
        observer(core.currentStep.load());
}
