#include "headless/run_session.h"

#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>

#include "app/main_window.h"
#include "app/window_registry.h"
#include "command/commands.h"
#include "command/unattended_run.h"
#include "core/controller_init.h"
#include "core/core.h"
#include "core/event_gate.h"
#include "core/method_runner.h"
#include "core/settings_file.h"
#include "headless/run_progress.h"
#include "net/api_actions.h"
#include "net/api_server.h"
#include "platform/process/start_directory.h"
#include "platform/ui/headless.h"
#include "record/run_events.h"
#include "serial/channel.h"
#include "settings/configured_port.h"
#include "sila/sila_server.h"
#include "windows/error_window.h"


namespace {

// The signal that asked the run to stop; 0 while none came.
std::atomic<int> stopSignal{0};
// "event" lines read from standard input and not yet given to the method.
std::atomic<int> eventLinesPending{0};

constexpr int exitEnded = 0;
constexpr int exitFailed = 1;
constexpr int exitRefusedFile = 2;
constexpr int exitPortRefused = 3;
// What the stop waits for the end of a move it cut short, beyond the stop line.
constexpr int stoppedMoveEndWaitMs = 1000;

// How the operator can give an Event to this run; empty when nothing can.
std::string eventMeans;

std::string waitingText(int row) {
    return "waiting for Event at row " + std::to_string(row) + (eventMeans.empty() ? "" : ": " + eventMeans);
}

bool isOpen(const std::atomic<ui::Handle>& entry) { return entry.load() != ui::nullHandle; }
ui::Handle mainWindow() { return windowRegistry.mainWindow.load(); }

// What a refusal means without a screen, where the screen's text names a
// window that dosel-run never shows; empty where the screen's text holds.
std::string_view headlessRefusalText(std::string_view code) {
    // The Test window that start-up opened is closed before a load unless
    // the pump moves: a motion the controller reported at the start of its
    // program, which the last session may have left running.
    if (code == cmd::code::testWindowOpen)
        return "The pump is moving (the controller reported a motion as its program started; the last session may "
               "have left it running): no method is loaded beside it. Let the move end, or stop it first (Stop on "
               "the screen, POST /api/pump/stop, SiLA 2 StopDosage).";
    return {};
}

// A command's refusal is printed as the box the screen would show, or what
// it means here where that box names a window nobody sees.
bool refusedBy(const cmd::Result& result, RunOutput& output) {
    ui::headless::pumpMessages();
    if (result.done()) return false;
    const std::string_view own = headlessRefusalText(result.code);
    output.report(result.boxed() && own.empty() ? "box" : "refused", own.empty() ? result.text : std::string(own));
    return true;
}

bool serveUntil(bool (*done)(), int timeoutMs) {
    return ui::headless::pumpUntil([done] { return done() || stopSignal.load() != 0; }, timeoutMs) && done();
}

bool ringsEmpty() {
    return core.pump.queueHead.load() == core.pump.queueTail.load() && core.valve.queueHead.load() == core.valve.queueTail.load();
}

// A device stopped answering: the report is printed and the window closed, so
// the next one is shown again. The report's text; empty when none came.
std::string takeDeviceReport(RunOutput& output) {
    std::string text = takeErrorReport();
    if (text.empty()) return text;
    output.report("time-out", text);
    noteApiError(text);
    ui::headless::pumpMessages();
    return text;
}

int closeProgram(int code) {
    // No call may reach a program that is closing.
    stopApiServer();
    stopSilaServer();
    // Closed without a question: a run without a screen has no one to ask.
    if (ui::isWindow(mainWindow())) ui::destroyWindow(mainWindow());
    ui::headless::pumpMessages();
    return code;
}

// Set once the signal watcher's stop went to an open pump port.
std::atomic<bool> stoppedAtSignal{false};

// Stop: the method reset and the stop line on the wire, by the signal
// watcher unless the pump's port was not open yet; the lines queued before
// it were dropped. A move cut short reports its end a moment later; the
// record waits for it a little (its own line says so when it did not come).
int stop(int signal) {
    if (!stoppedAtSignal.load()) (void)cmd::stop();
    ui::headless::pumpUntil(ringsEmpty, 3500);
    ui::headless::pumpUntil([] { return !run_events::moveEndAwaited(); }, stoppedMoveEndWaitMs);
    return closeProgram(128 + signal);
}

// With no method file, the program serves the network interface until stopped.
int runUntilEnd(const RunOptions& options, RunOutput& output) {
    const bool fromFile = !options.methodPath.empty();
    RunProgress progress(options.repetitions);
    std::uint32_t faultReported = lastRunFault().run;
    int waitingAt = 0; // the row a run asked for over the network was last said to wait at
    const auto sayGate = [&](int gate) {
        if (fromFile) {
            if (gate > 0) output.prompt(waitingText(gate));
            return;
        }
        // Nobody may watch the caller's run but whoever reads this: each wait is said once.
        if (gate > 0 && gate != waitingAt) output.report("waiting", waitingText(gate));
        waitingAt = gate;
    };
    for (;;) {
        // Asleep until something is to be done; a run from the file also
        // wakes for its progress line, except while it waits for an Event.
        // All of it comes as messages: a stop signal, an Event line, a device
        // report and a fault watch are posted, and the pass that changes the
        // row, a wait for Event or the method's end tells the Method window
        // (the live view's selection post).
        const int gateBefore = rowWaitingForEvent();
        // A gate the runner reached after the last look is said before the
        // sleep, which ends only when the gate changes.
        sayGate(gateBefore);
        const int wakeMs = !fromFile || gateBefore > 0 ? ui::headless::noDeadline : output.onTerminal() ? 250 : 50;
        ui::headless::pumpUntilMessage(
            [&] {
                return stopSignal.load() != 0 || eventLinesPending.load() != 0 || isOpen(windowRegistry.errorWindow) ||
                       lastRunFault().run != faultReported || rowWaitingForEvent() != gateBefore;
            },
            wakeMs);
        if (const int signal = stopSignal.load(); signal != 0) {
            output.finish();
            return stop(signal);
        }
        while (eventLinesPending.load() > 0) {
            eventLinesPending.fetch_sub(1);
            refusedBy(cmd::methodEvent(), output);
        }
        (void)takeDeviceReport(output);
        (void)stopRunAtFault();
        if (const RunFault fault = lastRunFault(); fault.run != faultReported) {
            faultReported = fault.run;
            output.report("fault", fault.text + "\nThe run is stopped at this fault: the pump stopped, the valve left "
                                                "where it is (--continue-on-fault runs on).");
            if (fromFile) {
                output.finish();
                ui::headless::pumpUntil(ringsEmpty, 3500);
                return closeProgram(exitDeviceFault);
            }
        }
        const int gate = rowWaitingForEvent();
        sayGate(gate);
        if (!fromFile) continue;
        if (gate == 0) {
            if (const std::string line = progress.line(output.onTerminal()); !line.empty()) output.progress(line);
        }
        if (core.methodFinished.load() != 0 && ringsEmpty()) {
            output.finish();
            return closeProgram(exitEnded);
        }
    }
}

} // namespace

void takeStopSignal(int signal) {
    int none = 0;
    if (stopSignal.compare_exchange_strong(none, signal) && core.pump.handle.load() != port::nullHandle) {
        (void)cmd::stop();
        stoppedAtSignal.store(true);
    }
    wakeSession();
}

void wakeSession() {
    if (const ui::Handle main = mainWindow(); main != ui::nullHandle) ui::postMessage(main, ui::WM_USER, 0, 0);
}

void giveSessionEventLine() {
    eventLinesPending.fetch_add(1);
    wakeSession();
}

int runSession(const RunOptions& options, RunOutput& output) {
    ui::headless::setBoxResponder([&output](const ui::headless::ShownBox& box) {
        output.report("box", box.text);
        return box.buttons == ui::BoxButtons::Ok ? ui::IDOK : ui::IDNO;
    });
    core.unattendedRunsContinueOnFault.store(options.continueOnFault ? 1 : 0);
    if (createMainWindow() == ui::nullHandle) return exitFailed;
    ui::headless::pumpMessages();
    // Its box said why; without its settings the run would have no ports.
    if (!settingsFileKept().empty()) return closeProgram(exitFailed);
    // A port that setup.txt names and that did not open (its box said why).
    if (!unopenedPortReason(core.pump).empty() || !unopenedPortReason(core.valve).empty()) return closeProgram(exitPortRefused);
    if (stopSignal.load() != 0) return stop(stopSignal.load());

    if (options.initialise) {
        if (refusedBy(cmd::initialisePump(), output)) return closeProgram(exitPortRefused);
        const bool done = serveUntil([] { return core.initRunning.load() == 0 && !isOpen(windowRegistry.initWindow); },
                                     30000);
        if (stopSignal.load() != 0) return stop(stopSignal.load());
        if (!takeDeviceReport(output).empty() || !done || !pumpInitialised()) {
            const std::string why = initialisationFailure();
            output.report("failure", "the controller initialisation did not finish" +
                                         (why.empty() ? std::string() : ": " + why));
            return closeProgram(exitFailed);
        }
    }

    // The command line's address, else setup.txt's, read by the creation.
    const std::string listen = options.listen.empty() ? std::string(core.apiListenSetting.data()) : options.listen;
    if (!listen.empty()) {
        std::string why;
        std::string listening;
        // The operator's certificate serves HTTPS as it serves SiLA 2.
        if (!startApiServer(
                listen, startDirectory.data(), why, listening,
                {options.silaCertificate, options.silaKey,
                 [&output](const std::string& text) { output.report("warning", text); }})) {
            output.report("failure", why);
            return closeProgram(exitPortRefused);
        }
        output.report("listening", "listening on " + listening);
        eventMeans = howToGiveEvent(options.eventsFromInput, listening);
    } else {
        eventMeans = howToGiveEvent(options.eventsFromInput, {});
    }
    // The command line's address, else setup.txt's.
    const std::string silaListen = options.silaListen.empty() ? std::string(core.silaListenSetting.data()) : options.silaListen;
    if (!silaListen.empty()) {
        SilaServerOptions sila;
        sila.listen = silaListen;
        sila.startDirectory = startDirectory.data();
        sila.certificateFile = options.silaCertificate;
        sila.keyFile = options.silaKey;
        sila.insecure = options.silaInsecure;
        sila.discovery = options.silaDiscovery;
        sila.login = options.silaLogin;
        sila.tokenLifetimeS = options.silaTokenLifetimeS;
        sila.say = [&output](const std::string& text) { output.report("warning", text); };
        std::string why;
        std::string listening;
        if (!startSilaServer(sila, why, listening)) {
            output.report("failure", why);
            return closeProgram(exitPortRefused);
        }
        output.report("listening", "SiLA 2 server on " + listening);
        eventMeans += (eventMeans.empty() ? "" : ", or ") + std::string("MethodRunner.SignalEvent over SiLA 2");
    }
    if (options.methodPath.empty()) return runUntilEnd(options, output);

    // The Test window that start-up opened is closed as loading closes it.
    const cmd::Result loaded = cmd::loadMethodFile(options.methodPath);
    if (refusedBy(loaded, output)) {
        if (loaded.code != cmd::code::fileRefused) return closeProgram(exitFailed);
        // The box names neither the file nor the reason: the next line does.
        output.report("refused", options.methodPath + ": " + loaded.reason);
        return closeProgram(exitRefusedFile);
    }
    // A run nobody could ever take past its gated row would wait for ever.
    if (const int gated = firstEventRow(); gated > 0 && eventMeans.empty()) {
        output.report("refused", options.methodPath + ": row " + std::to_string(gated) +
                                     " waits for Event, and nothing could give it: use --event (a line \"event\" "
                                     "on standard input) or --listen");
        return closeProgram(exitRefusedFile);
    }
    if (const std::string rows = rowsThatWillNotRun(); !rows.empty()) {
        output.report("refused", options.methodPath + ": " + rows);
        return closeProgram(exitRefusedFile);
    }
    if (refusedBy(runUnattended(options.repetitions, options.continueOnFault), output)) return closeProgram(exitFailed);
    return runUntilEnd(options, output);
}
