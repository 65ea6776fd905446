#include "record/run_recorder.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <mutex>
#include <optional>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "record/run_events.h"
#include "record/run_record_failure.h"
#include "record/run_record_format.h"
#include "record/run_record_header.h"

namespace {

std::thread writerThread;
std::atomic<bool> stopRequested{false};
std::atomic<std::uint64_t> eventsHandled{0};
std::atomic<std::uint64_t> eventsQueued{0};

// What the UI thread saw at Run, each under the number of its run, taken by
// the writer with that run's RunStarted.
struct PendingHeader {
    std::uint32_t run = 0;
    std::string fileName;
    RunSnapshot snapshot; // the writer makes the header of it (the hash, the devices)
};
std::mutex headerLock;
std::deque<PendingHeader> pendingHeaders;
std::string lastPath;
std::uint32_t lastPathRun = 0; // the run whose record lastPath is
std::atomic<bool> recordsRefused{false};

RunEventListener listener;
RecordEndListener recordEnded;

// Writer thread only.
int recordFd = -1;
std::string recordPath;
std::uint32_t recordRun = 0;  // the run whose record is open
std::uint32_t lastRunSeen = 0;
RunRecordState state;
// Written since the last fdatasync, and when that was.
bool unsynced = false;
std::chrono::steady_clock::time_point lastSync;

// At most one fdatasync a second while events come: a power loss costs at most
// the last second of a run, and a slow disk never holds the record back.
constexpr auto syncInterval = std::chrono::seconds(1);

// A Reset cut a move short: the record stays open for the controller's report
// of that move's end until this CLOCK_MONOTONIC time (µs); 0 when it waits for
// none. The stop line goes out next and is answered within the pump's reply
// time-out; the report comes at once after it.
std::int64_t moveEndDueUs = 0;
constexpr std::int64_t moveEndWaitUs = 5'000'000;

std::string errorText(int error) { return std::strerror(error); }

void fail(const std::string& why) {
    noteRunRecordFailure(recordRun != 0 ? recordRun : lastRunSeen, why);
}

void abandonRecord(const std::string& why) {
    fail(why);
    if (recordFd >= 0) close(recordFd);
    recordFd = -1;
    unsynced = false;
}

void syncRecord() {
    if (recordFd < 0 || !unsynced) return;
    lastSync = std::chrono::steady_clock::now();
    unsynced = false;
    if (fdatasync(recordFd) != 0) abandonRecord("saving " + recordPath + " failed: " + errorText(errno));
}

void writeAll(std::string_view text) {
    while (recordFd >= 0 && !text.empty()) {
        const ssize_t n = write(recordFd, text.data(), text.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            abandonRecord("writing " + recordPath + " failed: " +
                          (n < 0 ? errorText(errno) : std::string("nothing could be written")) +
                          "; the record ends short");
            return;
        }
        text.remove_prefix(static_cast<std::size_t>(n));
        unsynced = true;
    }
}

std::int64_t nowUs(clockid_t clock) {
    timespec now{};
    clock_gettime(clock, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1000000 + now.tv_nsec / 1000;
}

// A line of the record's own, stamped now.
RunEvent noteNow(RunEventKind kind, RunDevice device, std::string_view text) {
    RunEvent note{};
    note.kind = kind;
    note.run = recordRun;
    note.device = device;
    note.textLength = static_cast<int>(text.copy(note.text.data(), note.text.size()));
    note.wallUs = nowUs(CLOCK_REALTIME);
    note.monoUs = nowUs(CLOCK_MONOTONIC);
    return note;
}

void closeRecord() {
    if (moveEndDueUs != 0) {
        moveEndDueUs = 0;
        run_events::forgetAwaitedMoveEnd(recordRun);
    }
    if (recordFd < 0) return;
    unsynced = true;
    syncRecord();
    if (recordFd >= 0) {
        close(recordFd);
        if (recordEnded) recordEnded(recordPath);
    }
    recordFd = -1;
    recordRun = 0;
}

// Why runs/ cannot hold records, from what stands there; empty when it can.
std::string runsFolderProblem(const std::string& base, int error) {
    struct stat there {};
    if (lstat(base.c_str(), &there) != 0) return "cannot create " + base + ": " + errorText(error);
    if (S_ISLNK(there.st_mode))
        return base + " is a symbolic link; records are written only into a folder that is no link";
    if (!S_ISDIR(there.st_mode)) return base + " is not a folder";
    return "cannot open " + base + ": " + errorText(error);
}

// runs/ below the start directory, never through a link planted there; a
// second record begun in the same second gets its own name.
int createRecordFile(const std::string& startDirectory, const std::string& name, std::string& path,
                     std::string& why) {
    const std::string base = startDirectory + "/runs";
    if (mkdir(base.c_str(), 0755) != 0 && errno != EEXIST) {
        why = runsFolderProblem(base, errno);
        return -1;
    }
    const int dir = open(base.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (dir < 0) {
        why = runsFolderProblem(base, errno);
        return -1;
    }
    int fd = -1;
    for (int attempt = 1; attempt < 100 && fd < 0; ++attempt) {
        std::string candidate = name;
        if (attempt > 1) candidate.insert(candidate.size() - 4, "-" + std::to_string(attempt));
        path = base + '/' + candidate;
        fd = openat(dir, candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (fd < 0 && errno != EEXIST) break;
    }
    if (fd < 0) why = "cannot create " + path + ": " + errorText(errno);
    else fsync(dir);
    close(dir);
    return fd;
}

// The header queued for `run`; older ones belong to runs whose start was lost.
std::optional<PendingHeader> takeHeader(std::uint32_t run) {
    std::lock_guard guard(headerLock);
    while (!pendingHeaders.empty() && pendingHeaders.front().run < run) pendingHeaders.pop_front();
    if (pendingHeaders.empty() || pendingHeaders.front().run != run) return std::nullopt;
    PendingHeader header = std::move(pendingHeaders.front());
    pendingHeaders.pop_front();
    return header;
}

void openRecord(std::uint32_t run) {
    closeRecord();
    std::optional<PendingHeader> header = takeHeader(run);
    if (!header) return;
    std::string why;
    std::string path;
    recordRun = run;
    recordFd = createRecordFile(header->snapshot.startDirectory, header->fileName, path, why);
    if (recordFd < 0) {
        fail(why);
        recordRun = 0;
        return;
    }
    recordPath = path;
    {
        std::lock_guard guard(headerLock);
        lastPath = path;
        lastPathRun = run;
    }
    writeAll(runRecordHeaderText(runRecordHeader(header->snapshot)));
}

// An event of a run whose RunStarted the full queue dropped: nothing of that
// run may go under another run's header.
void noteStartLost(const RunEvent& event) {
    closeRecord();
    state = RunRecordState{};
    state.startMonoUs = event.monoUs;
    if (takeHeader(event.run)) {
        lastRunSeen = event.run;
        fail("the start of the run was lost (the record queue was full); this run has no record");
    }
}

// The stopped move's end did not come: the record says so and ends.
void giveUpMoveEnd(const char* why) {
    if (moveEndDueUs == 0) return;
    writeAll(runRecordLine(noteNow(RunEventKind::EndNotReported, RunDevice::Pump, why), state));
    closeRecord();
}

void handle(const RunEvent& event) {
    if (event.run > lastRunSeen) {
        giveUpMoveEnd("a new run began before the controller reported the end of the move that the Reset stopped");
        if (event.kind == RunEventKind::RunStarted) openRecord(event.run);
        else noteStartLost(event);
        lastRunSeen = event.run;
    }
    const bool toFile = recordFd >= 0 && event.run == recordRun;
    if (!toFile && !listener) return;
    const std::vector<std::string> cells = runRecordCells(event, state);
    if (listener && !cells.empty()) listener(event, cells);
    if (!toFile) return;
    writeAll(runRecordLine(cells));
    // The end of the move that the Reset stopped, with what ran, is the record's last line.
    if (event.kind == RunEventKind::Reset && event.moveEndFollows && state.pendingMoveUl != 0.0) {
        moveEndDueUs = event.monoUs + moveEndWaitUs;
        return;
    }
    if (event.kind == RunEventKind::Reset || event.kind == RunEventKind::ProgramClosed ||
        (event.kind == RunEventKind::MotionEnded && moveEndDueUs != 0))
        closeRecord();
}

void writeLost(int lost) {
    if (lost == 0) return;
    const std::string text = std::to_string(lost) + " events not recorded (the record queue was full)";
    if (recordFd < 0) return;
    fail("the record misses " + text);
    writeAll(runRecordLine(noteNow(RunEventKind::EventsLost, RunDevice::None, text), state));
}

void drain() {
    RunEvent event{};
    while (run_events::take(event)) {
        handle(event);
        eventsHandled.fetch_add(1);
    }
    writeLost(run_events::takeLostCount());
    if (moveEndDueUs != 0 && nowUs(CLOCK_MONOTONIC) >= moveEndDueUs)
        giveUpMoveEnd("the controller did not report the end of the move that the Reset stopped within 5 s: what "
                      "it moved is not known");
    if (std::chrono::steady_clock::now() - lastSync >= syncInterval) syncRecord();
}

// Until the next event, the moment the lines written last are due to be
// synced, or the end of the wait for a stopped move's end.
int waitMs() {
    int wait = -1; // asleep until an event comes (or the stop)
    if (unsynced) {
        const auto due = lastSync + syncInterval - std::chrono::steady_clock::now();
        wait = std::max(1, static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(due).count()) + 1);
    }
    if (moveEndDueUs != 0) {
        const int endDue = std::max(1, static_cast<int>((moveEndDueUs - nowUs(CLOCK_MONOTONIC)) / 1000) + 1);
        wait = wait < 0 ? endDue : std::min(wait, endDue);
    }
    return wait;
}

void writerLoop() {
    while (!stopRequested.load()) {
        run_events::waitForEvents(waitMs());
        drain();
    }
    drain();
    giveUpMoveEnd("the program closed before the controller reported the end of the move that the Reset stopped");
    closeRecord();
}

std::uint64_t queuedSoFar() { return run_events::queuedCount(); }

} // namespace

void setRunEventListener(RunEventListener told) { listener = std::move(told); }

void setRecordEndListener(RecordEndListener told) { recordEnded = std::move(told); }

void startRunRecorder() {
    if (writerThread.joinable()) return;
    run_events::reset();
    eventsHandled.store(run_events::queuedCount());
    stopRequested.store(false);
    writerThread = std::thread(writerLoop);
}

void stopRunRecorder() {
    if (!writerThread.joinable()) return;
    endRunRecord(RunEventKind::ProgramClosed);
    stopRequested.store(true);
    run_events::wake();
    writerThread.join();
}

void beginRunRecord(RunSnapshot snapshot) {
    if (!writerThread.joinable()) return;
    const bool toFile = runRecording.runRecordEnabled.load() != 0 && !recordsRefused.load();
    if (!toFile && !listener) return;
    // The header is queued under the number of the run about to begin, before
    // its RunStarted, so the writer finds it whenever that start arrives.
    const std::uint32_t run = run_events::currentRun() + 1;
    if (toFile) {
        std::string fileName = runRecordFileName(snapshot.wallUs, snapshot.methodTitle);
        PendingHeader pending{run, std::move(fileName), std::move(snapshot)};
        std::lock_guard guard(headerLock);
        pendingHeaders.push_back(std::move(pending));
    }
    if (!run_events::beginRun()) run_events::wake();
}

void endRunRecord(RunEventKind why, bool stoppedMoveEndFollows) {
    if (!runRecordOpen()) return;
    if (stoppedMoveEndFollows) {
        run_events::closeAwaitingMoveEnd(why);
        return;
    }
    recordRunEvent(why);
    run_events::close();
}

void refuseRunRecords() { recordsRefused.store(true); }

void flushRunRecorder() {
    const std::uint64_t target = queuedSoFar();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (eventsHandled.load() < target && std::chrono::steady_clock::now() < deadline) {
        run_events::wake();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

std::string lastRunRecordPath() {
    std::lock_guard guard(headerLock);
    return lastPath;
}

std::string runRecordPath(std::uint32_t run) {
    std::lock_guard guard(headerLock);
    return run != 0 && lastPathRun == run ? lastPath : std::string();
}
