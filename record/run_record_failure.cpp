/*
 * Keeps a failure's reason twice under one lock: the latest, which stays readable, and the untold
 * one, which the first taker empties so that it is shown once.
 */
#include "record/run_record_failure.h"

#include <mutex>
#include <utility>

#include "events/notices.h"
#include "serial/channel.h"

namespace {

std::mutex failureLock;
std::string latest;
std::string untold;
std::uint32_t lastFailedRun = 0;
// Needed beside lastFailedRun, whose start value 0 would otherwise make a failure noted for run 0
// look already told.
bool anyFailed = false;

} // namespace

void noteRunRecordFailure(std::uint32_t run, std::string_view why) {
    {
        std::lock_guard guard(failureLock);
        latest = why;
        if (anyFailed && run == lastFailedRun) return;
        anyFailed = true;
        lastFailedRun = run;
        untold = why;
    }
    // Sent after failureLock is released, because a receiver that takes the reason locks it again.
    notify(Notice::RunRecordFailed);
}

std::string takeUntoldRunRecordFailure() {
    std::lock_guard guard(failureLock);
    return std::exchange(untold, {});
}

void tellRunRecordFailure() {
    const std::string why = takeUntoldRunRecordFailure();
    if (why.empty()) return;
    logProgramEvent(("run record not written: " + why).c_str());
    const std::string text = "The run record could not be written.\n" + why;
    notify(Notice::RunRecordFailureBox, 0, text);
}

std::string runRecordFailure() {
    std::lock_guard guard(failureLock);
    return latest;
}

void clearRunRecordFailures() {
    std::lock_guard guard(failureLock);
    latest.clear();
    untold.clear();
    anyFailed = false;
    lastFailedRun = 0;
}

