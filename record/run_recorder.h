// Writes one record of every method run into runs/ of the start directory, on
// a thread of its own, so neither the screen nor the serial cycle ever waits
// for the disk. Each line goes to the file as soon as it is made, so a run
// that is killed keeps every line up to the kill.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "record/run_event.h"
#include "record/run_snapshot.h"

// Told on the recorder's thread of every event of a run, with the cells of
// its record line (runRecordColumns); also while writing records is switched
// off. Set before startRunRecorder.
using RunEventListener = std::function<void(const RunEvent& event, const std::vector<std::string>& cells)>;
void setRunEventListener(RunEventListener listener);
// Told on the recorder's thread of each record file once it is closed, with
// its path. Set before startRunRecorder.
using RecordEndListener = std::function<void(const std::string& path)>;
void setRecordEndListener(RecordEndListener listener);

void startRunRecorder();
// Ends an open record with "program closed", writes what waits and stops.
void stopRunRecorder();

// UI thread, when a method starts running: a new record with the method and
// the settings in force as `snapshot` has them. Nothing when recording is
// switched off.
void beginRunRecord(RunSnapshot snapshot);
// No record files for the rest of the process, whatever setup.txt says
// (dosel-run --no-record); the listener is still told.
void refuseRunRecords();
// UI thread: the method went idle (why = Reset) or the program closes. With
// `stoppedMoveEndFollows` (a Reset that cuts a move short, whose end the
// controller will report) the record takes that end too, waiting a bounded
// while for it on its own thread; "end not reported" says when it did not come.
void endRunRecord(RunEventKind why, bool stoppedMoveEndFollows = false);

// Waits until everything queued so far is in the file (at most two seconds).
void flushRunRecorder();
// The path of the record written last; empty before the first.
std::string lastRunRecordPath();
// The path of the record of `run` (run_events::currentRun() as it began);
// empty when that run has none: records are off, or its file could not be made.
std::string runRecordPath(std::uint32_t run);
