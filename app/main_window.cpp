/*
 * Starts and ends a session along with the main window, and answers the messages posted to it.
 * Creation runs from the start directory and the audit trail through the settings and ports to the
 * recorder and then the communication thread. At the end the thread stops before the ports close,
 * since its cycle uses them. Two paths lead there, onDestroy for a normal close and
 * endSessionAtExit for a process that exits with the window still registered, and both share
 * endDeviceSession. A null windowRegistry.mainWindow tells the second path that nothing is left to
 * end.
 */
#include "app/main_window.h"

#include <array>
#include <atomic>
#include <cerrno>
#include <cstdio>

#include "app/main_commands.h"
#include "app/messages.h"
#include "app/program_close.h"
#include "app/remote_control.h"
#include "app/termination_signals.h"
#include "app/window_registry.h"
#include "app/window_screen.h"
#include "command/audit.h"
#include "command/commands.h"
#include "command/pump_motion_note.h"
#include "command/pump_state.h"
#include "command/refusal_box.h"
#include "command/unattended_run.h"
#include "core/calibration.h"
#include "core/communication_cycle.h"
#include "core/controller_init.h"
#include "core/core.h"
#include "core/motion.h"
#include "core/settings_file.h"
#include "core/unreported_move.h"
#include "platform/process/start_directory.h"
#include "pump/pump_settings.h"
#include "record/run_record_failure.h"
#include "record/run_record_header.h"
#include "record/run_recorder.h"
#include "resources/main_menu.h"
#include "serial/channel.h"
#include "serial/port_access.h"
#include "settings/configured_port.h"
#include "windows/error_window.h"
#include "windows/method_window.h"
#include "windows/screen_state.h"

namespace {

// On success channel.handle is set; on failure a box gives the reason and the channel is left with
// index -1, as if no port had been chosen. The window may be closed while the box is up, so a
// caller must check it before starting anything more.
void openDevicePort(SerialChannel& channel, const char* failure) {
    forgetUnopenedPort(channel);
    const int index = channel.portIndex.load();
    if (index == -1) return;
    const port::Handle handle = openPort(index, deviceBaudIndex);
    if (handle == port::nullHandle) {
        // Saved at once, because later calls may change errno.
        const int error = errno;
        // The box's own line first; the second says which device and why.
        port::RefusalText why{};
        // An index out of range leaves why empty, and the box then shows the failure line alone.
        if (index >= 0 && index < port::portCount) explainPortRefusal(index, error, why);
        rememberUnopenedPort(channel, why.data());
        channel.portIndex = -1;
        std::array<char, port::refusalTextSize + 64> text{};
        std::snprintf(text.data(), text.size(), "%s\n%s", failure, why.data());
        ui::messageBox(windowRegistry.mainWindow.load(), why[0] != '\0' ? text.data() : failure, "");
        return;
    }
    channel.handle = handle;
}

void closeDevicePort(SerialChannel& channel) {
    // Taking the handle out first means that a second call finds nullHandle and closes nothing.
    const port::Handle handle = swapHandle(channel, port::nullHandle);
    if (handle != port::nullHandle) closePort(handle);
}

// What the last session left the pump doing, for the box at start.
std::string leftRunningText;

void onCreate(ui::Handle window) {
    // Stored first, because the boxes for the ports find their owner through the registry.
    windowRegistry.mainWindow = window;
    closeMainWindowIfTerminationRequested();
    const ui::Rect created = ui::windowRect(window);
    // createMainWindow asks for the whole work area, so 1920 by 1040 becomes 960 by 520 in the top
    // left corner.
    ui::moveWindow(window, ui::Rect{0, 0, created.width() / 2, created.height() / 2});
    ui::showWindow(window);
    captureStartDirectory();
    // Needs startDirectory, captured just before. A failure is told and the start goes on.
    if (std::string why; !cmd::openAudit(startDirectory.data(), why))
        ui::messageBox(window, ("The audit trail cannot be written: " + why +
                                "\nWhat is done in this session is not recorded in it.").c_str(),
                       "Error");
    // main takes the listen addresses from core once the creation is over, so the settings have to
    // be read in here.
    readSettingsFile();
    if (const std::string& kept = settingsFileKept(); !kept.empty()) ui::messageBox(window, kept.c_str(), "Error");
    // Told once the start is done, so the network interface already answers
    // what the box says while it is up.
    leftRunningText = readPumpMotionNote();
    if (!leftRunningText.empty()) msg::postUser(window, msg::pumpLeftRunning);
    recalibrate(core.pumpSettings.useMeasuredUlPerRev.load());
    openDevicePort(core.pump, "Cannot open pump serial port.");
    openDevicePort(core.valve, "Cannot open valve serial port.");
    // A close request (SIGTERM) served while a box was up has destroyed the
    // window already; nothing may start after its shut-down.
    if (!ui::isWindow(window)) return;
    // What each record holds as it ends goes into the trail, so a record changed later shows.
    setRecordEndListener([](const std::string& path) {
        cmd::auditNote("run record ended", path + ", SHA-256 " + fileSha256(path.c_str()));
    });
    // The recorder is started before the cycle and stopped after the cycle has ended.
    startRunRecorder();
    startCommunicationThread();
    // Byte 13 is a carriage return; a port that did not open is skipped.
    if (const port::Handle p = core.pump.handle.load(); p != port::nullHandle) writeByte(p, 13);
    if (const port::Handle v = core.valve.handle.load(); v != port::nullHandle) writeByte(v, 13);
    // Posted, so the Test window opens from the message loop and not inside the creation.
    msg::postCommand(window, msg::cmdTest);
}

// The null mainWindow left here is what makes a later endSessionAtExit return false.
void forgetAllWindows() {
    for (std::atomic<ui::Handle>* entry :
         {&windowRegistry.testWindow, &windowRegistry.setupWindow, &windowRegistry.ioLogWindow,
          &windowRegistry.initWindow, &windowRegistry.methodWindow, &windowRegistry.errorWindow,
          &windowRegistry.infoWindow, &windowRegistry.terminalWindow, &windowRegistry.statusWindow,
          &windowRegistry.calibrateWindow, &windowRegistry.runViewWindow, &windowRegistry.mainWindow})
        entry->store(ui::nullHandle);
}

// Null until main sets it after the creation, so a close during the creation runs without it.
ClosingHook closingHook = nullptr;

void closeMainWindow(ui::Handle window) {
    // Runs while the windows still exist: the hook main sets stops both network services, so no
    // call meets a half-destroyed window. destroyWindow then brings WM_DESTROY and with it
    // onDestroy.
    if (closingHook != nullptr) closingHook();
    ui::destroyWindow(window);
}

// No window can show a failure any more: it can only be said on standard
// error. A file kept since the start was told then.
void writeSettingsAtEnd() {
    if (const std::string why = writeSettingsFile(); !why.empty() && settingsFileKept().empty())
        std::fprintf(stderr, "%s: %s\n", program_invocation_short_name, why.c_str());
}

// Once the cycle, which uses the ports, has stopped.
void endDeviceSession() {
    // The stop line needs the pump's port, so it goes out before the ports close. The audit closes
    // last because the end of a run record calls the listener set in onCreate, which writes the
    // file's SHA-256 to the trail.
    writeStopLineNow();
    keepPumpMotionNote();
    stopRunRecorder();
    closeDevicePort(core.pump);
    closeDevicePort(core.valve);
    cmd::closeAudit();
}

// The dialogs it owned are gone already and got no command of their own.
void onDestroy() {
    writeSettingsAtEnd();
    stopCommunicationThread();
    endDeviceSession();
    forgetAllWindows();
    // Makes ui::runMessageLoop in main return, with 0 as the exit code.
    ui::postQuitMessage(0);
}

// The cycle has ended the initialisation and emptied the pump's ring already.
void onDeviceTimeout(ui::LParam device) {
    // One error window at a time: a timeout that comes while it is up is dropped, and errorIndex
    // keeps the value the window was opened with.
    if (windowRegistry.errorWindow.load() != ui::nullHandle) return;
    // A pump timeout gives 1 with Setup open and 2 without it, the valve gives 3, and another
    // device number gives 0.
    if (device == 1) screen.errorIndex = windowRegistry.setupWindow.load() != ui::nullHandle ? 1 : 2;
    else if (device == 2) screen.errorIndex = 3;
    else screen.errorIndex = 0;
    windowRegistry.errorWindow = ui::createDialog("DIALOGERROR", windowRegistry.mainWindow.load(), errorWindowProc);
}

void onPortLeftClosed(ui::LParam device) {
    const SerialChannel& channel = device == 1 ? core.pump : core.valve;
    const int index = channel.portIndex.load();
    // An index of -1, for no port, would otherwise read outside portNames.
    if (index < 0 || index >= port::portCount) return;
    std::array<char, 256> text{};
    std::snprintf(text.data(), text.size(),
                  "The %s's port %s hung up. It is not opened again by itself, because another device may get its "
                  "name: choose the port in Setup once the device is back.",
                  device == 1 ? "pump" : "valve", portNames[static_cast<std::size_t>(index)].data());
    ui::messageBox(windowRegistry.mainWindow.load(), text.data(), "");
}

void resizeMethodWindow(int height) {
    const ui::Handle method = windowRegistry.methodWindow.load();
    if (method == ui::nullHandle) return;
    const ui::Rect r = ui::windowRect(method);
    // Left, top and right stay, so the lower edge alone moves: top 100 and height 300 put it at
    // 400.
    ui::moveWindow(method, ui::Rect{r.left, r.top, r.right, r.top + height});
}

// The code comes from the low word of wParam, and lParam names the device where one is meant.
// Posting brings news from the communication thread to the user-interface thread, where the boxes
// are shown.
void onUserMessage(unsigned code, ui::LParam lParam) {
    switch (code) {
    case msg::deviceTimeout: onDeviceTimeout(lParam); break;
    case msg::portLeftClosed: onPortLeftClosed(lParam); break;
    // Posted on a change of the fault signs and also on the heartbeat, so its arrival alone does
    // not mean a fault.
    case msg::watchUnattendedRun: (void)stopRunAtFault(); break;
    case msg::pumpMotionChanged: keepPumpMotionNote(); break;
    case msg::pumpLeftRunning: ui::messageBox(windowRegistry.mainWindow.load(), leftRunningText.c_str(), "fyi"); break;
    case msg::measureMethodWindow:
        if (const ui::Handle method = windowRegistry.methodWindow.load(); method != ui::nullHandle) {
            // The window as it stands gives the short height, and the tall one is half as much
            // again, rounded down: 301 gives 451. The two resize messages below use these values,
            // so a measurement has to come first.
            screen.methodWindowShortHeight = ui::windowRect(method).height();
            screen.methodWindowTallHeight = static_cast<int>(screen.methodWindowShortHeight * 1.5);
        }
        break;
    case msg::methodWindowShort: resizeMethodWindow(screen.methodWindowShortHeight); break;
    case msg::methodWindowTall: resizeMethodWindow(screen.methodWindowTallHeight); break;
    case msg::valveCarriageReturn: writeByte(core.valve.handle.load(), 13); break;
    case msg::startInitialisation:
        (void)cmd::showRefusal(cmd::initialisePump(), windowRegistry.mainWindow.load());
        break;
    // Unlike WM_CLOSE this does not ask mayCloseProgram, so the close goes ahead without that
    // check.
    case msg::terminateProgram: closeMainWindow(windowRegistry.mainWindow.load()); break;
    case msg::runRecordFailed: tellRunRecordFailure(); break;
    case msg::motionNotFollowed: logProgramEvent(cmd::motionNotFollowedText); break;
    case msg::remoteControlChanged: showRemoteControl(); break;
    case msg::moveEndNotReported:
        ui::messageBox(windowRegistry.mainWindow.load(), endNotReportedFaultText().c_str(), "fyi");
        break;
    default: break;
    }
}

} // namespace

// main registers its caller twice with atexit: the run that does the work gives true, and a later
// one finds mainWindow null and gives false. The windows are forgotten and not destroyed, since
// the display may be gone.
bool endSessionAtExit() {
    // Closed already (the window's destruction forgets it), or never shown.
    if (windowRegistry.mainWindow.load() == ui::nullHandle) return false;
    // Comes before the hook and the ports, so that no pass of the cycle runs while they are taken
    // down.
    stopCommunicationThreadAtExit();
    if (closingHook != nullptr) closingHook();
    endDeviceSession();
    writeSettingsAtEnd();
    forgetAllWindows();
    return true;
}

ui::LResult mainWindowProc(ui::Handle window, unsigned message, ui::WParam wParam, ui::LParam lParam) {
    switch (message) {
    case ui::WM_CREATE: onCreate(window); return 0;
    case ui::WM_DESTROY: onDestroy(); return 0;
    case ui::WM_CLOSE:
        // On a refusal the window stays; returning 0 keeps the message from the default handling.
        if (mayCloseProgram(window)) closeMainWindow(window);
        return 0;
    case ui::WM_COMMAND: runMainCommand(static_cast<int>(ui::lowWord(wParam))); return 0;
    case ui::WM_USER: onUserMessage(ui::lowWord(wParam), lParam); return 0;
    default: return ui::defaultWindowProc(window, message, wParam, lParam);
    }
}

void setClosingHook(ClosingHook hook) { closingHook = hook; }

// onCreate has run by the time this returns, so main can use the settings it read. A nullHandle
// makes main end with exit code 0.
ui::Handle createMainWindow() {
    installWindowScreen();
    const ui::Rect area = ui::workArea();
    return ui::createMainWindow(mainWindowClass, mainWindowTitle, resources::mainMenu(), mainWindowProc,
                                ui::Rect{0, 0, area.width(), area.height()});
}

// The registry entry is set once createDialog has returned, not while the dialog is being created.
void openMethodWindow() {
    windowRegistry.methodWindow = ui::createDialog("DIALOGMETHOD", windowRegistry.mainWindow.load(), methodWindowProc);
}

// main installs this as the key-down hook; keys other than Return are ignored.
void enterKeyRule(int virtualKey) {
    if (virtualKey == ui::VK_RETURN) msg::postUser(windowRegistry.terminalWindow.load(), msg::terminalEnter);
}
