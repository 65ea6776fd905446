// The pump's motion command lines: a continuous run, a move of a fixed volume
// and a stop, queued on the pump channel.
#pragma once

#include <array>
#include <atomic>
#include <string_view>

enum class PumpDirection : int { Aspirate = 0, Dispense = 1, Wash = 2 };

// Rows 5, 7 and 8 are never sent.
inline constexpr std::array<std::string_view, 11> pumpCommandTable{
    "VM", "SL", "MR", "MV", "MS", "UMMM", "SL=0", "XX", "ZZ", "S", "PR MV"};

inline constexpr int pumpRowVelocity = 0;
inline constexpr int pumpRowSlew = 1;
inline constexpr int pumpRowMoveRelative = 2;
inline constexpr int pumpRowStop = 6;

// False when the flow or volume makes no motor count: nothing is queued.
bool runAtFlow(double flowUlPerSec, PumpDirection direction);
bool moveVolume(double flowUlPerSec, double volumeUl, PumpDirection direction);
// A move of an exact microstep count at a microstep rate, with no backlash
// added: what calibrating the pump head needs. Nothing is issued for less
// than one microstep.
void moveMicrosteps(double speedMicrostepsPerSec, double distanceMicrosteps, PumpDirection direction);
void stopPump();
// A stop that waits for nothing: the pump lines still waiting are dropped
// (the record names them; a move among them never ran) and the stop line is
// written to the pump's port at once, from the calling thread, whatever the
// handshake waits for. An initialisation keeps its line. Any thread.
void stopPumpFirst();
// At shut-down, once the communication thread has stopped and before the port
// closes: the stop line written straight to the pump's open port, since a
// queued one would never go out and a running pump must not outlive the program.
void writeStopLineNow();

// Queues the row's text unchanged.
void sendPumpCommand(int row);
// Queues "<row text>=<count>", with "-" before the count when negative is
// nonzero; the value is truncated toward zero. A value that does not fit a
// 32-bit count queues nothing.
void sendPumpValue(int row, double value, int negative);
