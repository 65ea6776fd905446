// The pump's truth, in one place: the two device links, the motion and the
// tally, the initialisation, the valve, the lamps, the loaded method and its
// runner. The communication cycle and the command layer write it (the links'
// events through the motion state and the tally); every caller and window
// reads it here. See ARCHITECTURE.md for who writes which word.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>

#include "method/method_file.h"
#include "method/method_table.h"
#include "method/step_record.h"
#include "platform/port/port.h"
#include "pump/pump_settings.h"
#include "serial/channel.h"

// What the lamps of the Method and Test windows show: derived from the motion
// flags and the step wait by the communication cycle on every pass.
enum class LampState { Aspirating = 1, Dispensing = 2, Waiting = 3, Ready = 4, Washing = 5 };

enum class MethodMode : int { None = 0, Idle = 1, Active = 2, Editing = 3 };

// Whether, and in which direction, the pump is taken to be moving.
struct MotionState {
    std::atomic<int> pumpMoving{0};
    std::atomic<int> lastMoveForward{0};
    std::atomic<int> washing{0};
    // Moves ended as lost since the start: a caller that follows a move tells
    // a lost end from a stop by it.
    std::atomic<unsigned> movesLost{0};
};

// The volume the pump has moved, as the controller was told it (see
// core/delivery_tally.h for the rules).
struct DeliveryTally {
    // Dispensed minus aspirated by the moves that ended, µL.
    std::atomic<double> finishedUl{0.0};
    // The move issued last and not yet ended, signed; 0 when none.
    std::atomic<double> pendingUl{0.0};
    // Its flow, µL/s.
    std::atomic<double> pendingFlowUlPerSec{0.0};
    // When the controller reported its start (tickCount), and whether it did.
    std::atomic<std::uint32_t> startedAtMs{0};
    std::atomic<int> started{0};
    // A stop was issued while it was pending.
    std::atomic<int> stopIssued{0};
    // Of finishedUl, what the moves stopped before their end added, estimated
    // from the time they ran, and how many they were.
    std::atomic<double> estimatedUl{0.0};
    std::atomic<int> estimatedMoves{0};
};

struct Core {
    // The device links.
    SerialChannel pump{ChannelKind::Pump, 3000};
    SerialChannel valve{ChannelKind::Valve, 5000};

    // What the operator chose about the pump hardware.
    PumpSettings pumpSettings;

    // The pump's motion, as the controller reported it.
    MotionState motionState;
    // Beside the flags above, which a move sets as it is issued: 1 from the
    // controller's own start report "~" to its stop report "|". Cleared too
    // when a motion is issued from rest and when the reports can no longer
    // come (a reply time-out, another port), so "moving" is only ever what
    // the controller said.
    std::atomic<int> motorStartReported{0};
    DeliveryTally deliveryTally;
    // The flow of the current pump motion, µL/s.
    std::atomic<double> currentFlowUlPerSec{1.0};

    // The initialisation. 1 while its lines are being sent: set by
    // startInitialisation, cleared by the cycle at the end or on a reply
    // time-out.
    std::atomic<int> initRunning{0};
    // The entry of initProgram that the next step handles.
    std::atomic<int> initIndex{0};
    // The pump port's handle on which the resident program was loaded last,
    // so the controller reports its starts and stops there; null before that.
    std::atomic<int> initialisedPumpHandle{port::nullHandle};
    // 1 until the Init window closes for the first time in the run.
    std::atomic<int> firstInitPending{1};

    // The position the valve was sent to last (the actuator reports none): 0
    // while unknown; and whether it is a two-position valve's (1 A, 2 B).
    std::atomic<int> lastValvePosition{0};
    std::atomic<int> lastValveTwoPosition{0};

    // A LampState value; written by the communication thread.
    std::atomic<int> lampState{static_cast<int>(LampState::Ready)};

    // The loaded method: its rows, its file (both empty for a method never
    // saved), whether it differs from the file, and its Repeat box as the
    // operator left it (0 when the window opens; the runner reads it once per
    // pass instead of asking the window).
    MethodTable methodTable;
    std::array<char, 161> methodFilePath{};
    MethodFileTitle methodFileTitle{};
    std::atomic<int> methodModified{0};
    std::atomic<int> repeatBoxTicked{0};
    // The row being run or edited, decoded: the runner's while a method runs,
    // the edit panel's while editing, never both at once.
    StepRecord workingStep;

    // The runner. A MethodMode value; None while no method is loaded.
    std::atomic<int> methodMode{static_cast<int>(MethodMode::None)};
    // The row started last, -1 when none since the last reset; while editing,
    // the row being edited.
    std::atomic<int> currentStep{-1};
    // 1 when Event was given; taken by the runner on every pass.
    std::atomic<int> eventSignalled{0};
    // What is left of the current row's wait, ms; counted down by the cycle
    // while the pump stands still.
    std::atomic<int> waitCountdownMs{0};
    // Repetitions begun since the last reset; 1 while the first runs.
    std::atomic<int> repetitionsBegun{0};
    // Beside the Repeat box, for runs asked for by count: above 0, no
    // repetition begins once this many have. 0: the box alone decides.
    std::atomic<int> repetitionLimit{0};
    // 1 from the pass that found the last row done with no repetition to
    // follow, until the next row starts or a reset.
    std::atomic<int> methodFinished{0};
    // When the running method began (Run) and its row started, on the tick
    // count, and the delivery tally at Run: what a view opened later counts from.
    std::atomic<std::uint32_t> runBeganTick{0};
    std::atomic<std::uint32_t> rowBeganTick{0};
    std::atomic<double> runBeganFinishedUl{0.0};
    // 1 while the next row waits for Event and nothing else.
    std::atomic<int> waitingForEvent{0};
    // 1: no further row starts (the run is paused); the row that runs ends as
    // it would. A reset clears it.
    std::atomic<int> methodHeld{0};
    // 1 while a run that nobody watches runs (dosel-run, HTTP, SiLA 2): a row
    // after a valve row starts only once the valve has confirmed its move
    // (core/valve_confirmation.h). Set as the run begins, cleared as it ends.
    std::atomic<int> nobodyWatching{0};
    // 1 while that run also stops at its first fault (no continue_on_fault).
    std::atomic<int> unattendedRun{0};
    // What an unattended run does at a fault when its caller did not say: 1
    // goes on as the screen does (dosel-run --continue-on-fault), 0 stops.
    std::atomic<int> unattendedRunsContinueOnFault{0};

    // ADDR:PORT of setup.txt's "api_listen=" and "sila_listen=" lines: the
    // network interface and the SiLA 2 server served when the command line
    // names none; empty for none. UI thread only.
    std::array<char, 64> apiListenSetting{};
    std::array<char, 64> silaListenSetting{};
};

extern Core core;
