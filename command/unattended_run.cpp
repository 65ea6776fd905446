/*
 * Starts a method run that nobody watches and stops it at a device fault. runUnattended notes how
 * far the fault counters stand and starts the run; stopRunAtFault compares them with that later,
 * keeps the fault it finds, ends the run's record and stops the pump. faultOfEvent builds such a
 * fault from a recorded event instead, for readers of the record.
 */
#include "command/unattended_run.h"

#include <mutex>

#include "command/commands.h"
#include "command/device_timeout_texts.h"
#include "command/screen.h"
#include "core/calibration.h"
#include "core/controller_init.h"
#include "core/core.h"
#include "core/method_runner.h"
#include "core/motion_state.h"
#include "core/unreported_move.h"
#include "core/valve_confirmation.h"
#include "method/method_prediction.h"
#include "method/method_table.h"
#include "pump/pump_settings.h"
#include "record/run_events.h"
#include "record/run_recorder.h"
#include "serial/channel.h"
#include "serial/port_access.h"
#include "serial/reconnect.h"

namespace {

// UI thread: the devices' faults counted when the unattended run began.
struct FaultsAtRun {
    unsigned pump = 0;
    unsigned valve = 0;
    unsigned unconfirmed = 0;
    unsigned endsNotReported = 0;
};
// Totals at the start, not faults of the run: a counter that stands at 3 here and at 4 later means
// one new fault.
FaultsAtRun faultsAtRun;

// The values fill the struct by position, so they must keep the order of its fields; all are
// unsigned and a swap would still compile.
FaultsAtRun faultsSoFar() {
    return {core.pump.timeouts.load(), core.valve.timeouts.load(), unconfirmedValveMoves(), movesEndNotReported()};
}

// Guards lastFault alone; the counters above stay with the UI thread.
std::mutex faultLock;
RunFault lastFault;

std::string portName(const SerialChannel& channel) {
    const int index = channel.portIndex.load();
    return index >= 0 && index < port::portCount ? std::string(portNames[static_cast<std::size_t>(index)].data())
                                                 : std::string("its port");
}

// The Error window's first line.
std::string timeoutText(std::size_t message) {
    // Message 2 is the pump's and 3 the valve's. Without a line break the whole message is taken.
    const std::string_view text = errorMessages[message];
    return std::string(text.substr(0, text.find('\n'))) + '.';
}

RunEventKind recordEnd(RunFaultKind kind) {
    switch (kind) {
    case RunFaultKind::PumpTimeout: return RunEventKind::PumpTimeout;
    case RunFaultKind::HangUp: return RunEventKind::HangUp;
    case RunFaultKind::ValveUnconfirmed: return RunEventKind::ValveUnconfirmed;
    case RunFaultKind::EndNotReported: return RunEventKind::EndNotReported;
    // Serves ValveTimeout and any kind not listed, so a new kind of fault needs its own case here.
    default: return RunEventKind::ValveTimeout;
    }
}

std::string hangUpText(bool pumpGone) {
    return std::string(pumpGone ? "The pump's port " : "The valve's port ") + portName(pumpGone ? core.pump : core.valve) +
           " hung up.";
}

} // namespace

// Empty when no row is flagged. The prediction is given the present settings and the direction of
// the last move, so the answer holds for the moment of the call.
std::string rowsThatWillNotRun() {
    const MethodPrediction prediction =
        predictMethod(core.methodTable, calibration(), core.pumpSettings.backlashEnabled.load() != 0,
                      core.pumpSettings.backlashUl.load(), core.motionState.lastMoveForward.load());
    const std::string flagged = flaggedRowsText(prediction, calibration());
    if (flagged.empty()) return {};
    return "The method has rows that will not run as written, and nobody watches this run:\r\n" + flagged;
}

cmd::Result runUnattended(std::optional<int> repetitions, bool continueOnFault) {
    // Before Initialize the controller reports no end of a move: nobody
    // watching could tell when a row ends, and the next row's move would be
    // chained onto one whose end was never seen.
    if (cmd::currentScreen().methodWindowOpen() && methodMovesThePump(core.methodTable) && !pumpInitialised())
        return cmd::refused(cmd::code::notInitialised, notInitialisedForRunText);
    // A run that is refused leaves the one that runs as it was.
    const int stopsBefore = core.unattendedRun.exchange(continueOnFault ? 0 : 1);
    // Set before the method starts, together with the fault counts, so that a fault in its first
    // moments is already measured against them. With continueOnFault the stop flag is 0 and
    // stopRunAtFault does nothing, but the run still counts as unwatched.
    const int watchedBefore = core.nobodyWatching.exchange(1);
    const FaultsAtRun faultsBefore = faultsAtRun;
    faultsAtRun = faultsSoFar();
    cmd::Result result = cmd::runMethod(repetitions);
    // All three are put back, since a run already under way needs its own flags and counts to be
    // stopped at its faults.
    if (!result.done()) {
        core.unattendedRun.store(stopsBefore);
        core.nobodyWatching.store(watchedBefore);
        faultsAtRun = faultsBefore;
    }
    return result;
}

// True only when this call stopped the run. A finished method, or one not active, is left alone
// even if a counter has moved.
bool stopRunAtFault() {
    if (core.unattendedRun.load() == 0 || currentMethodMode() != MethodMode::Active || core.methodFinished.load() != 0)
        return false;
    const FaultsAtRun now = faultsSoFar();
    RunFault fault;
    // The first match names the fault, so a time-out counts before a hang-up found in the same
    // look. The comparison is for any difference, so a counter that wrapped round still shows.
    if (now.pump != faultsAtRun.pump) {
        fault = {0, RunFaultKind::PumpTimeout, timeoutText(2)};
    } else if (now.valve != faultsAtRun.valve) {
        fault = {0, RunFaultKind::ValveTimeout, timeoutText(3)};
    } else if (deviceGone(core.pump) || deviceGone(core.valve)) {
        // With both devices gone, the pump is the one named.
        fault = {0, RunFaultKind::HangUp, hangUpText(deviceGone(core.pump))};
    } else if (now.unconfirmed != faultsAtRun.unconfirmed) {
        fault = {0, RunFaultKind::ValveUnconfirmed, unconfirmedValveMoveText()};
    } else if (now.endsNotReported != faultsAtRun.endsNotReported) {
        fault = {0, RunFaultKind::EndNotReported, endNotReportedFaultText()};
    } else {
        return false;
    }
    fault.run = run_events::currentRun();
    {
        // Known before the record's end goes out, so whoever reads that end
        // finds the fault that made it.
        std::lock_guard guard(faultLock);
        lastFault = fault;
    }
    // The record is closed with the fault's kind before the stop is issued, so the fault stands as
    // the reason for the end.
    endRunRecord(recordEnd(fault.kind));
    (void)cmd::stop();
    logProgramEvent(("The run is stopped at this fault: " + fault.text).c_str());
    return true;
}

// Returns a copy made under the lock, so the text cannot change while the caller reads it. Before
// any fault it is a default RunFault.
RunFault lastRunFault() {
    std::lock_guard guard(faultLock);
    return lastFault;
}

RunFault faultOfEvent(const RunEvent& event) {
    switch (event.kind) {
    case RunEventKind::PumpTimeout: return {event.run, RunFaultKind::PumpTimeout, timeoutText(2)};
    case RunEventKind::ValveTimeout: return {event.run, RunFaultKind::ValveTimeout, timeoutText(3)};
    // The event tells which device it was; the port's name comes from the present setting.
    case RunEventKind::HangUp: return {event.run, RunFaultKind::HangUp, hangUpText(event.device == RunDevice::Pump)};
    case RunEventKind::ValveUnconfirmed:
        // Built from the stored length, so the text does not depend on a closing null.
        return {event.run, RunFaultKind::ValveUnconfirmed,
                std::string(event.text.data(), static_cast<std::size_t>(event.textLength))};
    case RunEventKind::EndNotReported: return {event.run, RunFaultKind::EndNotReported, endNotReportedFaultText()};
    // Events that are no device fault give a default RunFault, with no run or text filled in here.
    default: return {};
    }
}
