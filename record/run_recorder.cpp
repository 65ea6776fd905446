#include "record/run_recorder.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <deque>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "app/start_directory.h"
#include "method/method_file.h"
#include "record/run_events.h"
#include "record/run_record_format.h"
#include "record/run_record_header.h"

namespace {

std::thread writerThread;
std::atomic<bool> stopRequested{false};
std::atomic<std::uint64_t> eventsHandled{0};
std::atomic<std::uint64_t> eventsQueued{0};

// Headers made by the UI thread at Run, taken by the writer with their RunStarted.
std::mutex headerLock;
std::deque<std::pair<std::string, std::string>> pendingHeaders; // file name, text
std::string lastPath;

RunEventListener listener;

// Writer thread only.
int recordFd = -1;
RunRecordState state;

void writeAll(std::string_view text) {
    while (recordFd >= 0 && !text.empty()) {
        const ssize_t n = write(recordFd, text.data(), text.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        text.remove_prefix(static_cast<std::size_t>(n));
    }
}

void closeRecord() {
    if (recordFd < 0) return;
    fdatasync(recordFd);
    close(recordFd);
    recordFd = -1;
}

// runs/ below the start directory, never through a link planted there; a
// second record begun in the same second gets its own name.
int createRecordFile(const std::string& name, std::string& path) {
    const std::string base = std::string(startDirectory.data()) + "/runs";
    mkdir(base.c_str(), 0755);
    const int dir = open(base.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (dir < 0) return -1;
    int fd = -1;
    for (int attempt = 1; attempt < 100 && fd < 0; ++attempt) {
        std::string candidate = name;
        if (attempt > 1) candidate.insert(candidate.size() - 4, "-" + std::to_string(attempt));
        fd = openat(dir, candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (fd >= 0) path = base + '/' + candidate;
        else if (errno != EEXIST) break;
    }
    if (fd >= 0) fsync(dir);
    close(dir);
    return fd;
}

void openRecord() {
    closeRecord();
    std::pair<std::string, std::string> header;
    {
        std::lock_guard guard(headerLock);
        if (pendingHeaders.empty()) return;
        header = std::move(pendingHeaders.front());
        pendingHeaders.pop_front();
    }
    std::string path;
    recordFd = createRecordFile(header.first, path);
    if (recordFd < 0) return;
    {
        std::lock_guard guard(headerLock);
        lastPath = path;
    }
    writeAll(header.second);
}

void handle(const RunEvent& event) {
    if (event.kind == RunEventKind::RunStarted) openRecord();
    if (recordFd < 0 && !listener) return;
    const std::vector<std::string> cells = runRecordCells(event, state);
    if (listener && !cells.empty()) listener(event, cells);
    if (recordFd < 0) return;
    writeAll(runRecordLine(cells));
    if (event.kind == RunEventKind::Reset || event.kind == RunEventKind::ProgramClosed) closeRecord();
}

void writeLost(int lost) {
    if (lost == 0 || recordFd < 0) return;
    RunEvent note{};
    note.kind = RunEventKind::RingOverflow;
    const std::string text = std::to_string(lost) + " events not recorded (record queue full)";
    note.textLength = static_cast<int>(text.copy(note.text.data(), note.text.size()));
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    note.wallUs = static_cast<std::int64_t>(now.tv_sec) * 1000000 + now.tv_nsec / 1000;
    clock_gettime(CLOCK_MONOTONIC, &now);
    note.monoUs = static_cast<std::int64_t>(now.tv_sec) * 1000000 + now.tv_nsec / 1000;
    writeAll(runRecordLine(note, state));
}

void drain() {
    RunEvent event{};
    while (run_events::take(event)) {
        handle(event);
        eventsHandled.fetch_add(1);
    }
    writeLost(run_events::takeLostCount());
}

void writerLoop() {
    while (!stopRequested.load()) {
        run_events::waitForEvents(1000);
        drain();
    }
    drain();
    closeRecord();
}

std::uint64_t queuedSoFar() { return run_events::queuedCount(); }

} // namespace

void setRunEventListener(RunEventListener told) { listener = std::move(told); }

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

void beginRunRecord() {
    if (!writerThread.joinable()) return;
    if (runRecordEnabled.load() == 0 && !listener) return;
    if (runRecordEnabled.load() != 0) {
        timespec now{};
        clock_gettime(CLOCK_REALTIME, &now);
        const std::int64_t wallUs = static_cast<std::int64_t>(now.tv_sec) * 1000000 + now.tv_nsec / 1000;
        std::lock_guard guard(headerLock);
        pendingHeaders.emplace_back(runRecordFileName(wallUs, methodFileTitle.data()),
                                    runRecordHeaderText(currentRunHeader(wallUs)));
    }
    run_events::setOpen(true);
    recordRunEvent(RunEventKind::RunStarted);
}

void endRunRecord(RunEventKind why) {
    if (!runRecordOpen()) return;
    recordRunEvent(why);
    run_events::setOpen(false);
}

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
