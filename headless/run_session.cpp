#include "headless/run_session.h"

#include <array>
#include <chrono>
#include <cstdio>
#include <string>

#include "app/main_window.h"
#include "app/start_directory.h"
#include "app/messages.h"
#include "app/window_registry.h"
#include "headless/run_progress.h"
#include "method/method_file.h"
#include "method/method_runner.h"
#include "method/method_table.h"
#include "method/method_window.h"
#include "net/api_actions.h"
#include "net/api_server.h"
#include "platform/ui/headless.h"
#include "settings/settings_file.h"
#include "platform/ui/operator_input.h"
#include "pump/controller_init.h"
#include "pump/motion_state.h"
#include "serial/channel.h"
#include "windows/error_window.h"
#include "windows/test_window.h"

std::atomic<int> stopSignal{0};
std::atomic<int> eventLinesPending{0};

namespace {

constexpr int exitEnded = 0;
constexpr int exitFailed = 1;
constexpr int exitRefusedFile = 2;
constexpr int exitPortRefused = 3;

bool isOpen(const std::atomic<ui::Handle>& entry) { return entry.load() != ui::nullHandle; }
ui::Handle mainWindow() { return windowRegistry.mainWindow.load(); }

void command(int id) {
    ui::sendMessage(mainWindow(), ui::WM_COMMAND, static_cast<ui::WParam>(id), 0);
    ui::headless::pumpMessages();
}

void click(int id) {
    ui::input::click(ui::dlgItem(windowRegistry.methodWindow.load(), id));
    ui::headless::pumpMessages();
}

bool serveUntil(bool (*done)(), int timeoutMs) {
    return ui::headless::pumpUntil([done] { return done() || stopSignal.load() != 0; }, timeoutMs) && done();
}

bool ringsEmpty() {
    return pump.queueHead.load() == pump.queueTail.load() && valve.queueHead.load() == valve.queueTail.load();
}

bool shownSince(std::size_t seen, std::string_view start) {
    const std::vector<ui::headless::ShownBox> boxes = ui::headless::shownBoxes();
    for (std::size_t i = seen; i < boxes.size(); ++i)
        if (boxes[i].text.starts_with(start)) return true;
    return false;
}

// A device stopped answering: the report is printed and the window closed, so
// the next one is shown again.
bool takeErrorReport(RunOutput& output) {
    const ui::Handle error = windowRegistry.errorWindow.load();
    if (error == ui::nullHandle) return false;
    const std::string text = ui::windowText(ui::dlgItem(error, errorTextField));
    output.report("time-out", text);
    noteApiError(text);
    ui::input::closeBox(error);
    ui::headless::pumpMessages();
    return true;
}

int closeProgram(int code) {
    // No call may reach a program that is closing.
    stopApiServer();
    if (ui::isWindow(mainWindow())) ui::input::closeBox(mainWindow());
    ui::headless::pumpMessages();
    return code;
}

// Reset, as the operator stops a method: the stop line is queued; it is on the
// wire once the ring is empty (the cycle finishes its write before it stops).
int stop(int signal) {
    if (isOpen(windowRegistry.methodWindow)) click(methodctl::reset);
    else if (isOpen(windowRegistry.testWindow)) {
        ui::input::click(ui::dlgItem(windowRegistry.testWindow.load(), testStopButton));
        ui::headless::pumpMessages();
    }
    ui::headless::pumpUntil(ringsEmpty, 3500);
    return closeProgram(128 + signal);
}

// With no method file, the program serves the network interface until stopped.
int runUntilEnd(const RunOptions& options, RunOutput& output) {
    const bool fromFile = !options.methodPath.empty();
    RunProgress progress(options.repetitions);
    for (;;) {
        ui::headless::pumpUntil([] { return stopSignal.load() != 0 || eventLinesPending.load() != 0 ||
                                            isOpen(windowRegistry.errorWindow); },
                                output.onTerminal() ? 250 : 50);
        if (const int signal = stopSignal.load(); signal != 0) {
            output.finish();
            return stop(signal);
        }
        while (eventLinesPending.load() > 0) {
            eventLinesPending.fetch_sub(1);
            click(methodctl::event);
        }
        takeErrorReport(output);
        if (!fromFile) continue;
        if (const std::string line = progress.line(output.onTerminal()); !line.empty()) output.progress(line);
        if (methodFinished.load() != 0 && ringsEmpty()) {
            output.finish();
            return closeProgram(exitEnded);
        }
    }
}

} // namespace

void wakeSession() {
    if (const ui::Handle main = mainWindow(); main != ui::nullHandle) ui::postMessage(main, ui::WM_USER, 0, 0);
}

int runSession(const RunOptions& options, RunOutput& output) {
    ui::headless::setBoxResponder([&output](const ui::headless::ShownBox& box) {
        output.report("box", box.text);
        return box.buttons == ui::BoxButtons::Ok ? ui::IDOK : ui::IDNO;
    });
    if (createMainWindow() == ui::nullHandle) return exitFailed;
    ui::headless::pumpMessages();
    if (shownSince(0, "Cannot open")) return closeProgram(exitPortRefused);
    if (stopSignal.load() != 0) return stop(stopSignal.load());

    if (options.initialise) {
        const std::size_t seen = ui::headless::shownBoxes().size();
        command(msg::cmdInitialisePump);
        if (shownSince(seen, "Please select")) return closeProgram(exitPortRefused);
        const bool done = serveUntil([] { return initRunning.load() == 0 && !isOpen(windowRegistry.initWindow); },
                                     30000);
        if (stopSignal.load() != 0) return stop(stopSignal.load());
        if (takeErrorReport(output) || !done) {
            output.report("failure", "the controller initialisation did not finish");
            return closeProgram(exitFailed);
        }
    }

    // The command line's address, else setup.txt's, read by the creation.
    const std::string listen = options.listen.empty() ? std::string(apiListenSetting.data()) : options.listen;
    if (!listen.empty()) {
        std::string why;
        std::string listening;
        if (!startApiServer(listen, startDirectory.data(), why, listening)) {
            output.report("failure", why);
            return closeProgram(exitPortRefused);
        }
        output.report("listening", "listening on " + listening);
    }
    if (options.methodPath.empty()) return runUntilEnd(options, output);

    // The Test window that start-up opened is closed as the operator closes it.
    if (isOpen(windowRegistry.testWindow)) {
        ui::input::closeBox(windowRegistry.testWindow.load());
        ui::headless::pumpMessages();
    }
    const std::size_t boxesBefore = ui::headless::shownBoxes().size();
    const std::string path = options.methodPath;
    const std::string title = path.substr(path.rfind('/') + 1);
    ui::headless::setFileDialogResponder(
        [path, title](bool, std::string_view) { return ui::FileDialogResult{true, path, title}; });
    command(msg::cmdOpenMethod);
    if (!isOpen(windowRegistry.methodWindow)) {
        if (!shownSince(boxesBefore, "There was a problem")) return closeProgram(exitFailed);
        // The box names neither the file nor the reason: the next line does.
        output.report("refused", path + ": " + methodFileProblem(path.c_str()));
        return closeProgram(exitRefusedFile);
    }
    if (options.repetitions != 1) {
        repetitionLimit.store(options.repetitions);
        click(methodctl::repeat);
    }
    click(methodctl::run);
    return runUntilEnd(options, output);
}
