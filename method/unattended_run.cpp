/*
 * Checks a method before an unattended run and watches for faults while it runs. stopRunAtFault is
 * meant to be polled: each call updates valveWatch from the valve channel's line counters, then
 * looks for a time-out, a port that hung up and an overdue valve answer, in that order. The first
 * one found closes the run record, stops the run and is returned as text.
 */
#include "method/unattended_run.h"

#include <chrono>

#include "command/commands.h"
#include "method/method_prediction.h"
#include "method/method_runner.h"
#include "method/method_table.h"
#include "pump/calibration.h"
#include "pump/motion_state.h"
#include "pump/pump_settings.h"
#include "record/run_recorder.h"
#include "serial/channel.h"
#include "serial/port_access.h"
#include "serial/reconnect.h"
#include "windows/error_window.h"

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

bool valveUnconfirmed() {
    const unsigned sent = valve.linesSent.load();
    const unsigned received = valve.linesReceived.load();
    if (sent != valveWatch.sent) {
        // A further line sent while one is still waiting does not restart the clock, so steady
        // sending cannot put off the fault.
        if (!valveWatch.waiting) {
            valveWatch.waiting = true;
            valveWatch.since = Clock::now();
            valveWatch.receivedBefore = received;
        }
        valveWatch.sent = sent;
    }
    // Any line received counts as the answer; its content is not looked at.
    if (valveWatch.waiting && received != valveWatch.receivedBefore) valveWatch.waiting = false;
    return valveWatch.waiting && Clock::now() - valveWatch.since > std::chrono::milliseconds(valveConfirmMs);
}

std::string portName(const SerialChannel& channel) {
    const int index = channel.portIndex.load();
    // The range check keeps an index such as -1 from reading outside portNames.
    return index >= 0 && index < port::portCount ? std::string(portNames[static_cast<std::size_t>(index)].data())
                                                 : std::string("its port");
}

} // namespace

std::string rowsThatWillNotRun() {
    // The prediction uses the current calibration, backlash settings and last direction of
    // movement, so an earlier answer may not hold once one of these changes.
    const MethodPrediction prediction =
        predictMethod(methodTable, calibration(), pumpSettings.backlashEnabled.load() != 0,
                      pumpSettings.backlashUl.load(), motionState.lastMoveForward.load());
    const std::string flagged = flaggedRowsText(prediction, calibration());
    if (flagged.empty()) return {};
    return "The method has rows that will not run as written, and nobody watches this run:\r\n" + flagged;
}

std::string stopRunAtFault(const std::string& timeout) {
    // Asked before the early return, so that the watch keeps up with valve lines sent while no
    // method is running.
    const bool unconfirmed = valveUnconfirmed();
    if (currentMethodMode() != MethodMode::Active || methodFinished.load() != 0) return {};
    std::string what;
    RunEventKind kind = RunEventKind::Reset;
    if (!timeout.empty()) {
        what = timeout;
        kind = errorIndex == 3 ? RunEventKind::ValveTimeout : RunEventKind::PumpTimeout;
    } else if (deviceGone(pump) || deviceGone(valve)) {
        // When both ports are gone, the pump's is the one named.
        const bool pumpGone = deviceGone(pump);
        what = std::string(pumpGone ? "The pump's port " : "The valve's port ") + portName(pumpGone ? pump : valve) +
               " hung up.";
        kind = RunEventKind::HangUp;
    } else if (unconfirmed) {
        what = "The valve did not confirm its move within " + std::to_string(valveConfirmMs / 1000) + " s.";
        kind = RunEventKind::ValveTimeout;
    } else {
        return {};
    }
    // The record ends with the fault, before the stop's own reset.
    endRunRecord(kind);
    (void)cmd::stop();
    // Otherwise the unanswered line would still be waiting and could be held against the next run.
    valveWatch.waiting = false;
    return what;
}

void resetFaultWatch() { valveWatch = ValveWatch{}; }
