// When a run record cannot be written whole, whoever watches is told: a box
// once per run (on standard error for dosel-run, where its boxes go), a line
// in the serial I/O log, and the reason in /api/status.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// Writer thread: the record of run `run` is lost or cut short, and why. Told
// once a run; a later failure of the same run only replaces the reason.
void noteRunRecordFailure(std::uint32_t run, std::string_view why);
// UI thread, on the main window's message: shows what was noted and not yet told.
void tellRunRecordFailure();
// The latest failure since the program started; empty while none happened.
std::string runRecordFailure();
// A failure not told yet, taken as told (dosel-run at its end, when the main
// window that shows boxes is gone).
std::string takeUntoldRunRecordFailure();
// Forgets every failure (tests).
void clearRunRecordFailures();
