// The codes the windows and the communication thread exchange: WM_USER with a
// code in the low word of wParam, and the commands windows post to each other.
#pragma once

#include "platform/ui/ui.h"

namespace msg {

// Main window user messages.
inline constexpr unsigned deviceTimeout = 1001;      // lParam 1 pump, 2 valve
inline constexpr unsigned measureMethodWindow = 1002;
inline constexpr unsigned methodWindowShort = 1003;
inline constexpr unsigned methodWindowTall = 1004;
inline constexpr unsigned valveCarriageReturn = 1005;
// The termination signal: the program closes without asking anything.
inline constexpr unsigned terminateProgram = 1006;
// The recorder could not write a run record (shown by the UI thread).
inline constexpr unsigned runRecordFailed = 1007;
// A fixed move to a controller without its resident program reported no end
// in time; moves to it are not followed (shown by the UI thread).
inline constexpr unsigned moveEndNotReported = 1010;
inline constexpr unsigned motionNotFollowed = 1011;
// A remote client took or left the SiLA 2 lock: the titles show it.
inline constexpr unsigned remoteControlChanged = 1012;
// A device hung up that is not opened again by itself: lParam 1 pump, 2 valve.
inline constexpr unsigned portLeftClosed = 1008;
// A run with nobody watching it may have met a fault: the UI thread looks.
inline constexpr unsigned watchUnattendedRun = 1013;
// The program set the pump in motion or saw it stop: the note in the start
// directory follows.
inline constexpr unsigned pumpMotionChanged = 1014;
// The last session left the pump in motion: the box says so.
inline constexpr unsigned pumpLeftRunning = 1015;
inline constexpr unsigned startInitialisation = 2004;

// Method window user messages.
inline constexpr unsigned rebuildList = 1000;
inline constexpr unsigned showFileTitle = 1001;
inline constexpr unsigned showMode = 1002;
inline constexpr unsigned repaintLamps = 1003;
inline constexpr unsigned refreshEditPanel = 1004;
inline constexpr unsigned showSummary = 1020;

// Terminal window user messages.
inline constexpr unsigned terminalReplies = 1000;
inline constexpr unsigned terminalEnter = 1001;

// Init window user message: one progress step (sent, not posted).
inline constexpr unsigned initStep = 1000;

// Information window user messages.
inline constexpr unsigned showPurpose = 1000;
inline constexpr unsigned showVersion = 1001;

// Setup window user messages.
inline constexpr unsigned fillPumpPorts = 2001;
inline constexpr unsigned fillValvePorts = 2002;
inline constexpr unsigned showBacklash = 1003;

// Calibrate window user message: the pump was stopped, its move cut short.
inline constexpr unsigned calibrationMoveStopped = 1000;

// Main window commands.
inline constexpr int cmdSetup = 100;
inline constexpr int cmdIoLog = 101;
inline constexpr int cmdTest = 102;
inline constexpr int cmdOpenMethod = 103;
inline constexpr int cmdSaveMethod = 104;
inline constexpr int cmdSaveMethodAs = 105;
inline constexpr int cmdNewMethod = 106;
inline constexpr int cmdInitialisePump = 107;
inline constexpr int cmdAbout = 108;
inline constexpr int cmdHelp = 109;
inline constexpr int cmdTerminal = 110;
inline constexpr int cmdStatus = 111;
inline constexpr int cmdCalibrate = 112;
inline constexpr int cmdRunView = 120;
inline constexpr int cmdBreakRemoteLock = 121;
inline constexpr int cmdSaveRecordWorkbook = 122;

// Method window command: close it (posted by the main window after a save).
inline constexpr int cmdCloseMethod = 4201;

// Posts WM_USER with `code` to `window` when it is open; lost otherwise.
inline bool postUser(ui::Handle window, unsigned code, ui::LParam lParam = 0) {
    return window != ui::nullHandle && ui::postMessage(window, ui::WM_USER, code, lParam);
}
inline ui::LResult sendUser(ui::Handle window, unsigned code, ui::LParam lParam = 0) {
    return window != ui::nullHandle ? ui::sendMessage(window, ui::WM_USER, code, lParam) : 0;
}
inline bool postCommand(ui::Handle window, int command) {
    return window != ui::nullHandle &&
           ui::postMessage(window, ui::WM_COMMAND, static_cast<ui::WParam>(command), 0);
}

} // namespace msg
