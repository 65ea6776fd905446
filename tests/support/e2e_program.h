// The whole program on the headless layer: the real main window (and with it
// the communication thread and the port code) started in a scratch start
// directory whose setup.txt names COM49 for the pump and COM50 for the valve,
// and the simulated controller and valve actuator linked there as
// ports/COM49 and ports/COM50. The test thread is the UI thread.
#pragma once

#include <atomic>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/main_window.h"
#include "app/messages.h"
#include "app/window_registry.h"
#include "command/pump_state.h"
#include "core/calibration.h"
#include "core/controller_init.h"
#include "core/core.h"
#include "core/lamp_state.h"
#include "core/method_runner.h"
#include "core/motion.h"
#include "core/motion_state.h"
#include "method/method_file.h"
#include "method/method_table.h"
#include "platform/process/start_directory.h"
#include "platform/ui/headless.h"
#include "platform/ui/operator_input.h"
#include "platform/ui/ui.h"
#include "pump/pump_settings.h"
#include "record/run_events.h"
#include "record/run_record_failure.h"
#include "resources/dialog_templates.h"
#include "serial/channel.h"
#include "sim/pump_controller.h"
#include "sim/valve_actuator.h"
#include "support/channel_reset.h"
#include "support/method_window_fixture.h"
#include "support/scratch_directory.h"
#include "windows/error_window.h"
#include "windows/init_window.h"
#include "windows/io_log_window.h"
#include "windows/method_window.h"
#include "windows/screen_state.h"
#include "windows/terminal_window.h"
#include "windows/test_window.h"

namespace e2e {

// Device time runs this much faster than real time; reply time-outs stay real.
inline constexpr double deviceSpeed = 20.0;

inline constexpr const char* setupText = "com_pump=48\r\ncom_valve=49\r\ngearbox=0\r\npump=1\r\n"
                                         "enable_pump_ul=0\r\nbl_enable=0\r\nbl_value=1.0\r\n";

// Seconds of CPU the whole process has used.
inline double processCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

inline std::vector<std::string> texts(const std::vector<sim::ReceivedLine>& lines) {
    std::vector<std::string> out;
    // The carriage return written at start-up arrives as an empty line.
    for (const sim::ReceivedLine& line : lines)
        if (!line.text.empty()) out.push_back(line.text);
    return out;
}

class ProgramFixture : public ::testing::Test {
  protected:
    void SetUp() override {
        resetProgramState();
        ui::initialise();
        resources::installDialogTemplates();
        std::filesystem::create_directory(scratch.dir() / "ports");
        controller.setSpeed(deviceSpeed);
        actuator.setSpeed(deviceSpeed);
        // A test waiting on the UI thread for what a device received looks again.
        controller.setLineListener(deviceLineListener());
        actuator.setLineListener(deviceLineListener());
        ASSERT_TRUE(controller.start());
        ASSERT_TRUE(actuator.start());
        ASSERT_TRUE(controller.linkAt(portEntry(49).string()));
        ASSERT_TRUE(actuator.linkAt(portEntry(50).string()));
        ScratchDirectory::writeFile(scratch.dir() / "setup.txt", setupText);
    }

    void TearDown() override {
        closeProgram();
        controller.stop();
        actuator.stop();
        ui::shutdown();
        ui::headless::reset();
        resetProgramState();
    }

    // Called on a simulated device's thread for every line it received; set
    // before the devices start.
    virtual void (*deviceLineListener() const)() { return ui::wakeWaitingUiThread; }

    // Starts the program as its entry point does and lets the start-up run.
    void startProgram() {
        main = createMainWindow();
        ASSERT_NE(main, ui::nullHandle);
        ui::headless::pumpMessages();
        // The carriage returns written at start-up are answered before the
        // test begins, so a late answer cannot pass for the answer to its line.
        waitFor([this] {
            return (core.pump.handle.load() == port::nullHandle || !controller.receivedLines().empty()) &&
                   (core.valve.handle.load() == port::nullHandle || !actuator.receivedLines().empty());
        }, 2000);
        serveFor(150);
    }
    // The operator closes the main window: settings written, thread stopped, ports closed.
    void closeProgram() {
        if (main != ui::nullHandle && ui::isWindow(main)) ui::input::closeBox(main);
        ui::headless::pumpMessages();
        main = ui::nullHandle;
    }
    bool running() const { return ui::isWindow(main) && !ui::headless::quitCode().has_value(); }

    std::filesystem::path portEntry(int comNumber) const {
        return scratch.dir() / "ports" / ("COM" + std::to_string(comNumber));
    }

    // What `done` reads must wake the UI thread's wait (a message, a pass of
    // the cycle, a line the simulated devices received).
    static bool waitFor(const std::function<bool()>& done, int timeoutMs) {
        return ui::headless::pumpUntil(done, timeoutMs);
    }
    // For what changes and wakes nobody (a file a child process writes, the
    // pump head turning): looked at every millisecond while the UI thread serves.
    static bool waitWatching(const std::function<bool()>& done, int timeoutMs) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (!ui::headless::pumpUntil(done, 1))
            if (std::chrono::steady_clock::now() >= deadline) return false;
        return true;
    }
    // Serves the UI thread until the device has received `count` non-empty lines.
    static bool waitForTexts(const sim::Device& device, std::size_t count, int timeoutMs) {
        return waitFor([&device, count] { return texts(device.receivedLines()).size() >= count; }, timeoutMs);
    }
    // When the device received its `index`-th non-empty line.
    static sim::SimClock::time_point textAt(const sim::Device& device, std::size_t index) {
        for (const sim::ReceivedLine& line : device.receivedLines())
            if (!line.text.empty() && index-- == 0) return line.at;
        return {};
    }
    // Keeps the UI thread serving for `ms`.
    static void serveFor(int ms) {
        ui::headless::pumpUntil([] { return false; }, ms);
    }

    void command(int id) {
        ui::sendMessage(main, ui::WM_COMMAND, static_cast<ui::WParam>(id), 0);
        ui::headless::pumpMessages();
    }
    static void click(ui::Handle window, int id) {
        ui::input::click(ui::dlgItem(window, id));
        ui::headless::pumpMessages();
    }
    static bool isOpen(const std::atomic<ui::Handle>& entry) { return entry.load() != ui::nullHandle; }

    // ---- reports ----
    static bool errorShown() { return isOpen(windowRegistry.errorWindow); }
    static std::string errorText() {
        return ui::windowText(ui::dlgItem(windowRegistry.errorWindow.load(), errorTextField));
    }
    // Waits for the Error window, returns its text and closes it as the operator would.
    std::string takeErrorReport(int timeoutMs) {
        if (!waitFor(errorShown, timeoutMs)) return "";
        const std::string text = errorText();
        ui::input::closeBox(windowRegistry.errorWindow.load());
        ui::headless::pumpMessages();
        return text;
    }
    static std::vector<std::string> boxTexts() {
        std::vector<std::string> out;
        for (const ui::headless::ShownBox& box : ui::headless::shownBoxes()) out.push_back(box.text);
        return out;
    }

    // ---- the Terminal window ----
    ui::Handle terminal() {
        if (!isOpen(windowRegistry.terminalWindow)) command(msg::cmdTerminal);
        return windowRegistry.terminalWindow.load();
    }
    void typeLine(std::string_view line) {
        const ui::Handle window = terminal();
        ui::input::editText(ui::dlgItem(window, terminalOutBox), line);
        click(window, terminalSendButton);
    }
    std::string terminalReplies() { return ui::windowText(ui::dlgItem(terminal(), terminalInBox)); }
    bool terminalShows(const std::string& text) { return terminalReplies().find(text) != std::string::npos; }

    // ---- the serial I/O log ----
    std::string ioLog() {
        if (!isOpen(windowRegistry.ioLogWindow)) command(msg::cmdIoLog);
        return ui::windowText(ui::dlgItem(windowRegistry.ioLogWindow.load(), ioLogEdit));
    }

    // ---- the pump ----
    // "Initialize Pump" to its end; false when it did not finish in time.
    bool initialisePump() {
        command(msg::cmdInitialisePump);
        return waitFor([] { return core.initRunning.load() == 0 && !isOpen(windowRegistry.initWindow); }, 15000);
    }

    // ---- the Method window ----
    // Opens a method file through the Open command (the Test window closed first).
    ui::Handle openMethod(const std::string& rows) {
        if (isOpen(windowRegistry.testWindow)) ui::input::closeBox(windowRegistry.testWindow.load());
        ui::headless::pumpMessages();
        const std::string path = (scratch.dir() / "run.pmf").string();
        ScratchDirectory::writeFile(path, std::string(methodFileHeader) + "\r\n" + rows);
        ui::headless::setFileDialogResponder(
            [path](bool, std::string_view) { return ui::FileDialogResult{true, path, "run.pmf"}; });
        command(msg::cmdOpenMethod);
        return windowRegistry.methodWindow.load();
    }

    // Opens the method, lets its stop lines go out, then starts it with Repeat
    // ticked on empty device records.
    ui::Handle runWithRepeat(const std::string& rows) {
        const ui::Handle method = openMethod(rows);
        if (method == ui::nullHandle) return method;
        serveFor(300);
        controller.clearRecord();
        actuator.clearRecord();
        click(method, methodctl::repeat);
        click(method, methodctl::run);
        return method;
    }

    ScratchDirectory scratch;
    sim::PumpController controller;
    sim::ValveActuator actuator;
    ui::Handle main = ui::nullHandle;

  private:
    // Everything process-wide that a run of the program leaves behind.
    static void resetProgramState() {
        for (std::atomic<ui::Handle>* entry :
             {&windowRegistry.mainWindow, &windowRegistry.testWindow, &windowRegistry.setupWindow,
              &windowRegistry.ioLogWindow, &windowRegistry.initWindow, &windowRegistry.methodWindow,
              &windowRegistry.errorWindow, &windowRegistry.infoWindow, &windowRegistry.terminalWindow,
              &windowRegistry.statusWindow, &windowRegistry.calibrateWindow, &windowRegistry.runViewWindow})
            entry->store(ui::nullHandle);
        for (SerialChannel* channel : {&core.pump, &core.valve}) resetChannel(*channel);
        resetTerminalRing();
        method_test::resetMethodState();
        core.initRunning.store(0);
        core.initIndex.store(0);
        core.initialisedPumpHandle.store(port::nullHandle);
        core.firstInitPending.store(1);
        core.lampState.store(static_cast<int>(LampState::Ready));
        core.pumpSettings.pumpSize.store(1);
        core.pumpSettings.gearbox.store(0);
        core.pumpSettings.useMeasuredUlPerRev.store(0);
        core.pumpSettings.backlashEnabled.store(0);
        core.pumpSettings.backlashUl.store(1.0);
        recalibrate(0);
        core.currentFlowUlPerSec.store(1.0);
        runRecording.runRecordEnabled.store(1);
        runRecording.runRecordTraffic.store(0);
        clearRunRecordFailures();
        cmd::motionNotFollowedTold.store(false);
        // 10 uL at 600 uL/min: a second of controller time, 50 ms here.
        screen.testFlowValue = 600.0;
        screen.testFlowVolumeUnit = VolumeUnit::Microliter;
        screen.testFlowTimeUnit = TimeUnit::Minute;
        screen.testFixedVolume = 10.0;
        screen.testFixedVolumeUnit = VolumeUnit::Microliter;
    }
};

} // namespace e2e
