#include "command/unattended_run.h"

#include <chrono>
#include <mutex>

#include "command/commands.h"
#include "method/method_prediction.h"
#include "method/method_runner.h"
#include "method/method_table.h"
#include "app/window_registry.h"
#include "pump/calibration.h"
#include "pump/controller_init.h"
#include "pump/motion_state.h"
#include "pump/pump_settings.h"
#include "record/run_events.h"
#include "record/run_recorder.h"
#include "serial/channel.h"
#include "serial/port_access.h"
#include "serial/reconnect.h"
#include "windows/error_window.h"

std::atomic<int> unattendedRunsContinueOnFault{0};

namespace {

using Clock = std::chrono::steady_clock;

// UI thread. The valve line sent last and whether an answer followed it.
struct ValveWatch {
    unsigned sent = 0;
    unsigned receivedBefore = 0; // lines received when it was sent
    bool waiting = false;
    Clock::time_point since{};
};
ValveWatch valveWatch;

// UI thread: the devices' time-outs when the unattended run began.
struct TimeoutsAtRun {
    unsigned pump = 0;
    unsigned valve = 0;
};
TimeoutsAtRun timeoutsAtRun;

std::mutex faultLock;
RunFault lastFault;

bool valveUnconfirmed() {
    const unsigned sent = valve.linesSent.load();
    const unsigned received = valve.linesReceived.load();
    if (sent != valveWatch.sent) {
        if (!valveWatch.waiting) {
            valveWatch.waiting = true;
            valveWatch.since = Clock::now();
            valveWatch.receivedBefore = received;
        }
        valveWatch.sent = sent;
    }
    if (valveWatch.waiting && received != valveWatch.receivedBefore) valveWatch.waiting = false;
    return valveWatch.waiting && Clock::now() - valveWatch.since > std::chrono::milliseconds(valveConfirmMs);
}

std::string portName(const SerialChannel& channel) {
    const int index = channel.portIndex.load();
    return index >= 0 && index < port::portCount ? std::string(portNames[static_cast<std::size_t>(index)].data())
                                                 : std::string("its port");
}

// The Error window's first line.
std::string timeoutText(std::size_t message) {
    const std::string_view text = errorMessages[message];
    return std::string(text.substr(0, text.find('\n'))) + '.';
}

RunEventKind recordEnd(RunFaultKind kind) {
    switch (kind) {
    case RunFaultKind::PumpTimeout: return RunEventKind::PumpTimeout;
    case RunFaultKind::HangUp: return RunEventKind::HangUp;
    default: return RunEventKind::ValveTimeout;
    }
}

} // namespace

std::string rowsThatWillNotRun() {
    const MethodPrediction prediction =
        predictMethod(methodTable, calibration(), pumpSettings.backlashEnabled.load() != 0,
                      pumpSettings.backlashUl.load(), motionState.lastMoveForward.load());
    const std::string flagged = flaggedRowsText(prediction, calibration());
    if (flagged.empty()) return {};
    return "The method has rows that will not run as written, and nobody watches this run:\r\n" + flagged;
}

cmd::Result runUnattended(std::optional<int> repetitions, bool continueOnFault) {
    // Before Initialize the controller reports no end of a move: nobody
    // watching could tell when a row ends, and the next row's move would be
    // chained onto one whose end was never seen.
    if (windowRegistry.methodWindow.load() != ui::nullHandle && methodMovesThePump() && !pumpInitialised())
        return cmd::refused(cmd::code::notInitialised, notInitialisedForRunText);
    // A run that is refused leaves the one that runs as it was.
    const int watchedBefore = unattendedRun.exchange(continueOnFault ? 0 : 1);
    const TimeoutsAtRun timeoutsBefore = timeoutsAtRun;
    timeoutsAtRun = {pump.timeouts.load(), valve.timeouts.load()};
    cmd::Result result = cmd::runMethod(repetitions);
    if (!result.done()) {
        unattendedRun.store(watchedBefore);
        timeoutsAtRun = timeoutsBefore;
    }
    return result;
}

bool stopRunAtFault() {
    const bool unconfirmed = valveUnconfirmed();
    if (unattendedRun.load() == 0 || currentMethodMode() != MethodMode::Active || methodFinished.load() != 0)
        return false;
    RunFault fault;
    if (pump.timeouts.load() != timeoutsAtRun.pump) {
        fault = {0, RunFaultKind::PumpTimeout, timeoutText(2)};
    } else if (valve.timeouts.load() != timeoutsAtRun.valve) {
        fault = {0, RunFaultKind::ValveTimeout, timeoutText(3)};
    } else if (deviceGone(pump) || deviceGone(valve)) {
        const bool pumpGone = deviceGone(pump);
        fault = {0, RunFaultKind::HangUp,
                 std::string(pumpGone ? "The pump's port " : "The valve's port ") + portName(pumpGone ? pump : valve) +
                     " hung up."};
    } else if (unconfirmed) {
        fault = {0, RunFaultKind::ValveUnconfirmed,
                 "The valve did not confirm its move within " + std::to_string(valveConfirmMs / 1000) + " s."};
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
    endRunRecord(recordEnd(fault.kind));
    (void)cmd::stop();
    valveWatch.waiting = false;
    logProgramEvent(("The run is stopped at this fault: " + fault.text).c_str());
    return true;
}

RunFault lastRunFault() {
    std::lock_guard guard(faultLock);
    return lastFault;
}

void resetFaultWatch() {
    valveWatch = ValveWatch{};
    timeoutsAtRun = {pump.timeouts.load(), valve.timeouts.load()};
}
