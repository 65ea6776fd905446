// What the layers below the windows tell the screen, by what happened, never
// by which window shows it: the window side (app/window_notices.cpp) listens
// and decides where each goes. A notice is handled on the thread that gives
// it, before notify returns, as the post or the wait it replaces was.
#pragma once

#include <string_view>

enum class Notice {
    // Asynchronous: a message for a window, dropped when it is not open.
    TerminalReplies,    // pump replies wait in the terminal ring
    PortLeftClosed,     // detail: 1 pump, 2 valve; not opened again by itself
    MoveEndNotReported, // a fixed move's end never came
    RunRecordFailed,    // the run record could not be written whole
    MethodModeChanged,  // the method's mode or pause changed
    DeviceTimeout,      // detail: 1 pump, 2 valve
    PumpMotionChanged,  // the pump-in-motion evidence changed
    InitEnded,          // the initialisation ended or was cut short
    // Synchronous: waits until the screen has shown it.
    SerialLogLine,       // text: one line for the serial I/O log, prefix included
    RingWrapped,         // a send ring wrapped: the operator is told
    RunRecordFailureBox, // text: why the run record failed
    InitStarted,         // the initialisation began (UI thread)
    InitStep,            // the initialisation took one more step
    NoPumpPort           // text: why a pump action is refused without a port (UI thread)
};

using NoticeListener = void (*)(Notice notice, int detail, std::string_view text);

// The window side, once, before notices come. Without one they are dropped.
void listenToNotices(NoticeListener listener);

// Any thread.
void notify(Notice notice, int detail = 0, std::string_view text = {});
