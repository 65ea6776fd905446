// Where the threads report what happens during a method run. Every call is
// cheap when no record is open, never allocates and never waits for another
// thread, so the communication thread can call it in any pass.
#pragma once

#include <atomic>
#include <cstdint>
#include <string_view>

#include "record/run_event.h"

// Switched by setup.txt: recording at all (on by default), and the serial
// traffic in the record (off by default).
struct RunRecordSwitches {
    std::atomic<int> runRecordEnabled{1};
    std::atomic<int> runRecordTraffic{0};
};
extern RunRecordSwitches runRecording;

// True from the Run that began a record until its end was reported.
bool runRecordOpen();

void recordRunEvent(RunEventKind kind, RunDevice device = RunDevice::None);
// Something that happened to a device's port (HangUp, PortReopened, WriteFailed).
void recordPortEvent(RunEventKind kind, RunDevice device, std::string_view text);
void recordRowStarted(int row, const StepRecord& step);
// A pump move as the controller was told it: the volume of its count,
// backlash compensation left out.
void recordMoveIssued(double signedVolumeUl);
// The controller reported the motor's stop; for a move stopped before its
// end, with the volume counted from the `ranSeconds` it ran.
void recordMotionEnded(bool estimated, double countedUl, double ranSeconds);
// One line on the wire, without its line end.
void recordWireLine(RunDevice device, bool outgoing, const char* text, int length);
// The method's last row is done and no repetition follows; told once until
// the next row starts.
void recordMethodEnded();

namespace run_events {

inline constexpr int queueSlots = 1024;

// The writer's side. Takes the oldest waiting event; false when none waits.
bool take(RunEvent& event);
// Waits until an event is queued or wake() was called, at most timeoutMs
// (a negative one: for as long as that takes).
void waitForEvents(int timeoutMs);
void wake();
// Events dropped since the last call because the queue was full.
int takeLostCount();
// Events queued since the program started (dropped ones not counted).
std::uint64_t queuedCount();
// Opens the record of a new run for the producers and queues its RunStarted;
// false when the queue had no room for it. Every event queued from now on
// carries the new run's number.
bool beginRun();
// The number of the run begun last (0 before the first).
std::uint32_t currentRun();
// Closes the record for the producers.
void close();
// Queues `why` (a Reset) and closes the record for the producers, but for the
// end of the move that the stop cuts short: the controller's report of it
// still goes in (the writer waits for it a bounded while).
void closeAwaitingMoveEnd(RunEventKind why);
// True while that report is awaited (for the run begun last).
bool moveEndAwaited();
// The writer gives up waiting for the end of `run`'s move.
void forgetAwaitedMoveEnd(std::uint32_t run);
// Empties the queue and closes the record (tests, and a recorder start).
void reset();

} // namespace run_events
