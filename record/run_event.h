// What a run record holds: one event of a method run, as the thread that saw
// it describes it. Fixed size, so the communication thread can hand one over
// without allocating.
#pragma once

#include <array>
#include <cstdint>

#include "method/step.h"

enum class RunEventKind : int {
    RunStarted,
    RowStarted,
    MoveIssued,
    MotionStarted,
    MotionEnded,
    WaitOver,
    EventPressed,
    PumpTimeout,
    ValveTimeout,
    RingOverflow,
    MethodEnded,
    Reset,
    ProgramClosed,
    LineOut,
    LineIn,
    // Events the record queue had no room for; the text says how many.
    EventsLost,
    // A device's port: it hung up, it was opened again, or a line could not
    // be written to it (the text says which line and why).
    HangUp,
    PortReopened,
    WriteFailed,
    // A fixed move to a controller without its resident program reported no
    // end within its predicted time and a margin: counted as not done.
    EndNotReported,
    // The run was paused (no further row starts) and goes on again.
    Paused,
    Resumed,
    // A stop dropped lines still waiting for a device: they never went out
    // (the text names them).
    LinesDropped,
    // Nobody watching, the valve named another position than its row's for
    // the time a move has (the text says which).
    ValveUnconfirmed,
};

enum class RunDevice : char { None = 0, Pump = 'P', Valve = 'V' };

inline constexpr int runEventTextSize = 256;

struct RunEvent {
    RunEventKind kind = RunEventKind::RunStarted;
    std::uint32_t run = 0;    // the run it belongs to: runs begun so far, counting it
    std::int64_t wallUs = 0;  // CLOCK_REALTIME, for the time of day
    std::int64_t monoUs = 0;  // CLOCK_MONOTONIC, for the time since the run began
    int row = -1;             // RowStarted: the row started
    StepRecord step{};        // RowStarted: the row as decoded
    double volumeUl = 0.0;    // MoveIssued: positive delivers, negative draws
    // MotionEnded of a move stopped before its end: volumeUl is what ran,
    // estimated from the time it ran at its flow.
    bool estimated = false;
    // Reset of a run whose move the stop cuts short: the controller's report
    // of that move's end follows, and the record holds it.
    bool moveEndFollows = false;
    RunDevice device = RunDevice::None;
    int textLength = 0;       // LineOut, LineIn and the port's events
    std::array<char, runEventTextSize> text{};
};
