#include "record/audit_trail.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <mutex>
#include <optional>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "record/run_record_format.h"

namespace {

// As the run records: at most one fdatasync a second while entries come.
constexpr auto syncInterval = std::chrono::seconds(1);

std::mutex trailLock;
std::condition_variable syncWake;
std::thread syncer;
bool stopping = false;
bool unsynced = false;
int trailFd = -1;
std::string trailPath;
// The file's end after our last write and the entry there: when the file
// has grown since, another process wrote, and its last entry is read again.
off_t knownEnd = -1;
AuditHead head;

std::int64_t nowUs() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1000000 + now.tv_nsec / 1000;
}

std::string errorText() { return std::strerror(errno); }

bool writeWhole(int fd, std::string_view text) {
    while (!text.empty()) {
        const ssize_t n = write(fd, text.data(), text.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        text.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// The file's last whole line and what follows it without a line end.
struct Tail {
    std::optional<std::string> lastLine; // none: no whole line
    std::size_t cutShort = 0;             // bytes after the last line end
};

bool readTailOf(int fd, off_t size, Tail& tail) {
    tail = {};
    if (size == 0) return true;
    const off_t window = std::min<off_t>(size, static_cast<off_t>(2 * auditLineLimit + 2));
    std::string text(static_cast<std::size_t>(window), '\0');
    if (pread(fd, text.data(), text.size(), size - window) != window) return false;
    const std::size_t lastEnd = text.rfind('\n');
    // A window without a line end is one line longer than any entry: not a
    // write cut short, but left for the checker to name.
    if (lastEnd == std::string::npos) {
        if (window == size) tail.cutShort = text.size();
        return true;
    }
    tail.cutShort = text.size() - lastEnd - 1;
    const std::size_t before = lastEnd == 0 ? std::string::npos : text.rfind('\n', lastEnd - 1);
    const std::size_t from = before == std::string::npos ? 0 : before + 1;
    tail.lastLine = text.substr(from, lastEnd - from);
    return true;
}

AuditHead headOf(const Tail& tail) {
    if (!tail.lastLine) return {};
    if (const std::optional<AuditEntry> entry = parseAuditLine(*tail.lastLine)) return {entry->sequence, entry->hash};
    // Not an entry: the chain goes on from that line's hash; the checker names it.
    return {0, sha256Hex(*tail.lastLine)};
}

// The head from the file's end; a cut-short line after it is cut off (its
// length in `dropped`). Under the file's lock.
bool readTail(off_t size, std::size_t& dropped, std::string& why) {
    Tail tail;
    if (!readTailOf(trailFd, size, tail)) {
        why = "cannot read " + trailPath + ": " + errorText();
        return false;
    }
    head = headOf(tail);
    dropped = tail.cutShort;
    if (dropped != 0 && ftruncate(trailFd, size - static_cast<off_t>(dropped)) != 0) {
        why = "cannot cut the incomplete last line of " + trailPath + ": " + errorText();
        return false;
    }
    return true;
}

void syncLoop() {
    std::unique_lock held(trailLock);
    while (!stopping) {
        syncWake.wait(held, [] { return stopping || unsynced; });
        if (stopping) break;
        unsynced = false;
        const int fd = trailFd;
        held.unlock();
        if (fd >= 0) fdatasync(fd);
        held.lock();
        syncWake.wait_for(held, syncInterval, [] { return stopping; });
    }
}

// Numbers, stamps and chains `entry` after the head; its line with its end.
std::string chained(AuditEntry& entry) {
    const std::int64_t wallUs = nowUs();
    entry.sequence = head.sequence + 1;
    entry.utc = utcTime(wallUs);
    entry.local = isoTime(wallUs);
    entry.previous = head.hash.empty() ? std::string(auditFirstPrevious) : head.hash;
    std::string line = auditLine(entry) + "\n";
    head = {entry.sequence, entry.hash};
    return line;
}

bool appendLocked(AuditEntry& entry, std::string& why) {
    if (flock(trailFd, LOCK_EX) != 0) {
        why = "cannot lock " + trailPath + ": " + errorText();
        return false;
    }
    const AuditHead before = head;
    struct stat info {};
    bool ok = fstat(trailFd, &info) == 0;
    if (!ok) why = "cannot read " + trailPath + ": " + errorText();
    std::string text;
    if (ok && info.st_size != knownEnd) {
        std::size_t dropped = 0;
        ok = readTail(info.st_size, dropped, why);
        if (ok && dropped != 0) {
            AuditEntry repair;
            repair.origin = entry.origin;
            repair.who = entry.who;
            repair.action = "trail repaired";
            repair.result = "noted";
            repair.detail = "the last line (" + std::to_string(dropped) +
                            " bytes) had no line end: an entry whose write was cut short, removed";
            text = chained(repair);
        }
    }
    if (ok) {
        text += chained(entry);
        // One write: the lines are whole in the file or, cut by a crash, the
        // last one is without its end.
        ok = writeWhole(trailFd, text);
        if (!ok) why = "cannot write " + trailPath + ": " + errorText();
    }
    if (!ok) head = before;
    knownEnd = ok && fstat(trailFd, &info) == 0 ? info.st_size : -1;
    flock(trailFd, LOCK_UN);
    return ok;
}

} // namespace

bool openAuditTrail(const std::string& directory, std::string& why) {
    closeAuditTrail();
    const std::string path = directory + "/" + auditTrailFile;
    // Appended only; never through a link planted there.
    const int fd = open(path.c_str(), O_RDWR | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644);
    if (fd < 0) {
        why = "cannot open " + path + ": " + errorText();
        return false;
    }
    struct stat info {};
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        why = path + " is not a regular file";
        close(fd);
        return false;
    }
    std::lock_guard held(trailLock);
    trailFd = fd;
    trailPath = path;
    knownEnd = -1;
    head = {};
    stopping = false;
    unsynced = false;
    // The head as the file holds it now, for a record begun before the first entry.
    if (flock(fd, LOCK_SH) == 0) {
        Tail tail;
        if (readTailOf(fd, info.st_size, tail)) head = headOf(tail);
        flock(fd, LOCK_UN);
    }
    syncer = std::thread(syncLoop);
    return true;
}

void closeAuditTrail() {
    std::thread ending;
    {
        std::lock_guard held(trailLock);
        if (trailFd < 0) return;
        stopping = true;
        ending = std::move(syncer);
    }
    syncWake.notify_all();
    if (ending.joinable()) ending.join();
    std::lock_guard held(trailLock);
    fdatasync(trailFd);
    close(trailFd);
    trailFd = -1;
}

bool auditTrailOpen() {
    std::lock_guard held(trailLock);
    return trailFd >= 0;
}

bool appendAuditEntry(AuditEntry& entry, std::string& why) {
    std::lock_guard held(trailLock);
    if (trailFd < 0) {
        why = "the audit trail is not open";
        return false;
    }
    if (!appendLocked(entry, why)) return false;
    unsynced = true;
    syncWake.notify_all();
    return true;
}

AuditHead auditTrailHead() {
    std::lock_guard held(trailLock);
    return head;
}

std::string auditHeadText(const AuditHead& at) {
    if (at.sequence == 0) return "no entries";
    return "entry " + std::to_string(at.sequence) + ", head " + at.hash;
}
