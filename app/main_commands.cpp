/*
 * Carries out the main window's menu commands. For a window command, an open window is raised, or
 * else a new one is created and its handle stored in windowRegistry, where the next command finds
 * it. Some windows are not opened while the controller is being initialised, and Test and
 * Calibrate not beside a Method window. Method commands pass a check first, and the start of an
 * initialisation is posted back to the main window.
 */
#include "app/main_commands.h"

#include <atomic>

#include "app/help_command.h"
#include "app/main_window.h"
#include "app/messages.h"
#include "app/record_workbook_command.h"
#include "app/remote_control.h"
#include "app/window_registry.h"
#include "command/commands.h"
#include "command/refusal_box.h"
#include "core/controller_init.h"
#include "core/core.h"
#include "core/method_runner.h"
#include "windows/calibrate_window.h"
#include "windows/info_window.h"
#include "windows/io_log_window.h"
#include "windows/method_commands.h"
#include "windows/run_view_window.h"
#include "windows/setup_window.h"
#include "windows/status_window.h"
#include "windows/terminal_window.h"
#include "windows/test_window.h"

namespace {

bool isOpen(const std::atomic<ui::Handle>& entry) { return entry.load() != ui::nullHandle; }
bool initialising() { return core.initRunning.load() != 0; }
ui::Handle mainWindow() { return windowRegistry.mainWindow.load(); }

void tell(const char* text) { ui::messageBox(mainWindow(), text, "fyi"); }

// The entry is set after createDialog returns, so it does not yet hold the new handle while the
// dialog is being created. A handle already there is overwritten, so callers first make sure that
// the window is not open.
void open(std::atomic<ui::Handle>& entry, const char* templateName, ui::WindowProc proc) {
    entry = ui::createDialog(templateName, mainWindow(), proc);
}

// A window that is open already comes to the front, so the command shows it
// even when it stands behind others; false when it is not open.
bool raised(const std::atomic<ui::Handle>& entry) {
    if (!isOpen(entry)) return false;
    ui::bringToFront(entry.load());
    return true;
}

// Without a Method window the save is dropped silently; in Edit mode a box says why.
bool methodMaySave() {
    if (!isOpen(windowRegistry.methodWindow)) return false;
    if (core.methodMode.load() == static_cast<int>(MethodMode::Editing)) {
        tell("Please exit Edit mode before saving");
        return false;
    }
    return true;
}

// New and Open's refusals, with the box the command gives.
bool methodMayOpen() { return cmd::showRefusal(cmd::mayOpenMethod(), mainWindow()).done(); }

} // namespace

// Reached through WM_COMMAND, also for the cmdTest that onCreate posts at the start. An unknown
// number does nothing.
void runMainCommand(int command) {
    switch (command) {
    case msg::cmdSetup:
        // raised comes first, so an open Setup still comes to the front during an initialisation;
        // opening a new one is then dropped without a box.
        if (!raised(windowRegistry.setupWindow) && !initialising())
            open(windowRegistry.setupWindow, "DIALOGSETUP", setupWindowProc);
        break;
    case msg::cmdIoLog:
        if (!raised(windowRegistry.ioLogWindow)) open(windowRegistry.ioLogWindow, "DIALOG_1", ioLogWindowProc);
        break;
    case msg::cmdTest:
        // The Method window is tested first: while it is open the box appears, and Test is neither
        // raised nor opened.
        if (isOpen(windowRegistry.methodWindow)) tell("Please close the Method window.");
        else if (!raised(windowRegistry.testWindow) && !initialising())
            open(windowRegistry.testWindow, "DIALOGFLOWTEST", testWindowProc);
        break;
    case msg::cmdOpenMethod:
        if (methodMayOpen()) openMethodCommand();
        break;
    case msg::cmdSaveMethod:
        if (methodMaySave()) saveMethodCommand();
        break;
    case msg::cmdSaveMethodAs:
        if (methodMaySave()) saveMethodAsCommand();
        break;
    case msg::cmdNewMethod:
        if (methodMayOpen()) newMethodCommand();
        break;
    case msg::cmdInitialisePump:
        // Posted, so the command returns at once; onUserMessage makes the call and shows a
        // refusal.
        if (!initialising()) msg::postUser(mainWindow(), msg::startInitialisation);
        break;
    case msg::cmdAbout:
        if (!raised(windowRegistry.infoWindow)) {
            open(windowRegistry.infoWindow, "DIALOGFIRST", infoWindowProc);
            // Goes to a newly made window, through the handle that open has just stored.
            msg::postUser(windowRegistry.infoWindow.load(), msg::showVersion);
        }
        break;
    case msg::cmdHelp: openHelpDocument(); break;
    case msg::cmdBreakRemoteLock:
        breakRemoteLockFromScreen();
        break;
    case msg::cmdTerminal:
        // Not held back by an initialisation, like the log, About and the Run view.
        if (!raised(windowRegistry.terminalWindow))
            open(windowRegistry.terminalWindow, "DIALOGTERMINAL", terminalWindowProc);
        break;
    case msg::cmdRunView:
        if (!raised(windowRegistry.runViewWindow))
            open(windowRegistry.runViewWindow, "DIALOGRUNVIEW", runViewWindowProc);
        break;
    case msg::cmdSaveRecordWorkbook: saveRecordWorkbookCommand(); break;
    case msg::cmdStatus:
        if (!raised(windowRegistry.statusWindow) && !initialising())
            open(windowRegistry.statusWindow, "DIALOGSTATUS", statusWindowProc);
        break;
    case msg::cmdCalibrate:
        // Opened where Setup would open, and like Test never beside a method.
        if (isOpen(windowRegistry.methodWindow)) tell("Please close the Method window.");
        else if (!raised(windowRegistry.calibrateWindow) && !initialising())
            open(windowRegistry.calibrateWindow, "DIALOGCALIBRATE", calibrateWindowProc);
        break;
    default: break;
    }
}
