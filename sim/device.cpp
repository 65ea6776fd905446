/*
 * Serves a pseudo-terminal from a thread of its own, with one mutex, `lock_`, over the state it
 * shares with outside callers. Bytes read in run() go into the record and to onByte(), and a
 * carriage return hands the finished line to onLine(). Answers pass through send() into `output_`
 * with a due time, and run() writes them once that time has come. Setters called from other
 * threads end with wake(), so that the sleeping thread works out its next due time afresh.
 */
#include "sim/device.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include "platform/port/simulated_device.h"

namespace sim {

// The thread is joined before the descriptor it sleeps on is closed.
Device::~Device() {
    stop();
    if (wakeFd_ >= 0) ::close(wakeFd_);
}

bool Device::start() {
    {
        std::lock_guard guard(lock_);
        if (!pty_.open()) return false;
    }
    // The descriptor outlives stop(), so a second start() uses it again.
    if (wakeFd_ < 0) wakeFd_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    // Cleared before the thread exists; left set by an earlier stop(), it would end run() at once.
    stopping_ = false;
    thread_ = std::thread([this] { run(); });
    return true;
}

// The flag is set before the wake, so the woken thread finds it. The join happens without `lock_`,
// which run() needs to finish its round, and removeLink() locks for itself, so the guard comes
// after both. A second call finds no thread to join and no link path.
void Device::stop() {
    stopping_ = true;
    wake();
    if (thread_.joinable()) thread_.join();
    removeLink();
    std::lock_guard guard(lock_);
    pty_.close();
}

std::string Device::slavePath() const {
    std::lock_guard guard(lock_);
    return pty_.slavePath();
}

// Expects `lock_` held, as linkAt() and restoreConnection() do.
bool Device::pointLink() {
    if (linkPath_.empty() || !pty_.isOpen()) return false;
    // A new link under a temporary name, renamed over the old one, so a
    // reader never finds the link missing.
    const std::string temporary = linkPath_ + ".new";
    // A temporary link left by an interrupted run would make symlink() fail with EEXIST.
    unlink(temporary.c_str());
    if (symlink(pty_.slavePath().c_str(), temporary.c_str()) != 0) return false;
    if (rename(temporary.c_str(), linkPath_.c_str()) != 0) {
        unlink(temporary.c_str());
        return false;
    }
    // The marker is an extra: if it cannot be written, the link still counts as made.
    writeMarker();
    return true;
}

// Beside the link: what it leads to, so the program's port lists can say so.
void Device::writeMarker() const {
    port::DevicePath marker{};
    port::simulatorMarkerPath(linkPath_.c_str(), marker);
    port::DeviceText text{};
    port::simulatorMarkerText(simulatedKind(), static_cast<long>(getpid()), pty_.slavePath().c_str(), text);
    const std::string temporary = std::string(marker.data()) + ".new";
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0) return;
    const std::size_t length = std::strlen(text.data());
    // A short write counts as a failure, so a cut-off marker is never renamed into place.
    const bool written = ::write(fd, text.data(), length) == static_cast<ssize_t>(length);
    ::close(fd);
    if (!written || rename(temporary.c_str(), marker.data()) != 0) unlink(temporary.c_str());
}

bool Device::linkAt(const std::string& linkPath) {
    std::lock_guard guard(lock_);
    // Kept even if the link cannot be made now; restoreConnection() tries it again.
    linkPath_ = linkPath;
    return pointLink();
}

void Device::removeLink() {
    std::lock_guard guard(lock_);
    if (!linkPath_.empty()) {
        port::DevicePath marker{};
        port::simulatorMarkerPath(linkPath_.c_str(), marker);
        unlink(marker.data());
        unlink(linkPath_.c_str());
    }
    // With the path gone, a later restoreConnection() makes no link.
    linkPath_.clear();
}

// Needs no lock because the factor is atomic. Zero, a negative factor or NaN falls back to 1.0.
void Device::setSpeed(double factor) {
    speed_ = factor > 0 ? factor : 1.0;
    wake();
}

void Device::setSilent(bool silent) {
    std::lock_guard guard(lock_);
    silent_ = silent;
    wake();
}

// Applies to answers queued from now on; those already waiting keep their due time. The queue
// leaves strictly in order, so with the delay cut from 500 ms to 0 a new answer still waits behind
// an older one that is due later.
void Device::setReplyDelayMs(int delayMs) {
    std::lock_guard guard(lock_);
    replyDelayMs_ = delayMs > 0 ? delayMs : 0;
    wake();
}

// Due times run on during a hold, so on release everything overdue leaves in one round.
void Device::holdOutput(bool held) {
    std::lock_guard guard(lock_);
    held_ = held;
    wake();
}

bool Device::outputWaiting() const {
    std::lock_guard guard(lock_);
    return !output_.empty();
}

void Device::inject(std::string_view bytes) {
    std::lock_guard guard(lock_);
    output_.push_back({SimClock::now(), std::string(bytes)});
    wake();
}

void Device::setFlood(std::string_view pattern, int bytesPerSecond) {
    std::lock_guard guard(lock_);
    flood_ = pattern;
    floodRate_ = bytesPerSecond > 0 ? bytesPerSecond : 0;
    // Pace is counted from here, so the sent count restarts with the clock.
    floodSince_ = SimClock::now();
    floodSent_ = 0;
    wake();
}

// Needs a pattern that is not empty, since its length is the divisor below. At 100 bytes/s, 0.25 s
// after the start, the target is 25; with 20 already sent, 5 more go out.
void Device::writeFlood(int master, SimClock::time_point now) {
    const double seconds = std::chrono::duration<double>(now - floodSince_).count();
    // Unpaced: as much as the line takes in this round, within a bound, so a
    // fast reader cannot keep the device thread here for ever.
    const long long target =
        floodRate_ > 0 ? static_cast<long long>(seconds * floodRate_) : floodSent_ + 4096;
    std::array<char, 512> chunk{};
    while (floodSent_ < target) {
        const auto size = static_cast<std::size_t>(std::min<long long>(target - floodSent_, chunk.size()));
        // The place in the pattern follows from the total sent, so rounds join without a seam:
        // after 25 bytes of a 12-byte pattern the next is at index 1.
        for (std::size_t i = 0; i < size; ++i)
            chunk[i] = flood_[static_cast<std::size_t>((floodSent_ + static_cast<long long>(i)) %
                                                       static_cast<long long>(flood_.size()))];
        const ssize_t put = write(master, chunk.data(), size);
        // For a paced flood the count then jumps to the target. Otherwise nextDue() would keep
        // naming a past moment and the thread would not sleep.
        if (put <= 0) break;
        floodSent_ += put;
    }
    // What a full line could not take is lost, as on a real line.
    if (floodRate_ > 0) floodSent_ = std::max(floodSent_, target);
}

// What was queued or half received goes with the connection, while the record of lines and bytes
// stays. The wake gets run() out of its sleep on the old descriptor.
void Device::dropConnection() {
    std::lock_guard guard(lock_);
    pty_.close();
    output_.clear();
    partial_.clear();
    wake();
}

bool Device::restoreConnection() {
    std::lock_guard guard(lock_);
    if (!pty_.open()) return false;
    if (!linkPath_.empty()) pointLink();
    wake();
    return true;
}

bool Device::connected() const {
    std::lock_guard guard(lock_);
    return pty_.isOpen();
}

std::vector<ReceivedLine> Device::receivedLines() const {
    std::lock_guard guard(lock_);
    return lines_;
}

std::string Device::receivedBytes() const {
    std::lock_guard guard(lock_);
    return bytes_;
}

// A line half received is kept in `partial_`, so it is later recorded whole.
void Device::clearRecord() {
    std::lock_guard guard(lock_);
    lines_.clear();
    bytes_.clear();
}

// Counts the lines in the record since it was last cleared, not those arriving during the wait.
// The lock is released while waiting, so the device thread can add lines.
bool Device::waitForLines(std::size_t count, int timeoutMs) const {
    std::unique_lock guard(lock_);
    return lineArrived_.wait_for(guard, std::chrono::milliseconds(timeoutMs), [&] { return lines_.size() >= count; });
}

void Device::send(std::string_view bytes) {
    if (silent_ || bytes.empty()) return;
    const auto due = SimClock::now() + std::chrono::milliseconds(replyDelayMs_);
    // Appending to the last chunk keeps one answer in one write.
    if (!output_.empty() && output_.back().due == due) output_.back().bytes.append(bytes);
    else output_.push_back({due, std::string(bytes)});
}

// The earliest of the device's own tick, the front of the queue and the next flood byte. An
// unpaced flood has no time here: run() waits for POLLOUT instead.
SimClock::time_point Device::nextDue(SimClock::time_point tickDue) const {
    SimClock::time_point due = tickDue;
    if (!held_ && !output_.empty()) due = std::min(due, output_.front().due);
    if (!flood_.empty() && !silent_ && floodRate_ > 0) {
        // When the next byte is owed: at 50 bytes/s with 9 sent, the tenth is due 10/50 = 0.2 s
        // after the start.
        const auto next = std::chrono::duration<double>(static_cast<double>(floodSent_ + 1) / floodRate_);
        due = std::min(due, floodSince_ + std::chrono::duration_cast<SimClock::duration>(next));
    }
    return due;
}

// The eventfd stays readable until run() reads it, so a wake that comes just before the sleep is
// not lost. Before start() there is no descriptor and nothing to wake.
void Device::wake() const {
    const std::uint64_t one = 1;
    if (wakeFd_ >= 0 && ::write(wakeFd_, &one, sizeof one) < 0) {
        // Full only if the thread never reads: it is awake then.
    }
}

// Asleep until a byte comes, something is due, or a change from outside.
void Device::run() {
    SimClock::time_point due = nothingDue;
    bool writable = false; // a flood that waits for the other side to read
    while (!stopping_) {
        int master = -1;
        {
            std::lock_guard guard(lock_);
            master = pty_.master();
        }
        // POLLOUT is asked for just during an unpaced flood; a line with room would otherwise end
        // every sleep at once.
        std::array<pollfd, 2> wanted{{{wakeFd_, POLLIN, 0}, {master, static_cast<short>(POLLIN | (writable ? POLLOUT : 0)), 0}}};
        const nfds_t count = master >= 0 ? 2 : 1;
        const SimClock::time_point before = SimClock::now();
        if (due == nothingDue) {
            ppoll(wanted.data(), count, nullptr, nullptr);
        } else {
            // An overdue time becomes a zero timeout. 1.5 s splits into 1 s and 500,000,000 ns.
            const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(std::max(due - before, SimClock::duration::zero())).count();
            const timespec left{static_cast<time_t>(ns / 1'000'000'000), static_cast<long>(ns % 1'000'000'000)};
            ppoll(wanted.data(), count, &left, nullptr);
        }
        if ((wanted[0].revents & POLLIN) != 0) {
            std::uint64_t drained = 0;
            [[maybe_unused]] const ssize_t n = read(wakeFd_, &drained, sizeof drained);
        }
        // With no connection the thread sleeps until wake(), and device time is not advanced.
        if (master < 0) {
            due = nothingDue;
            writable = false;
            continue;
        }
        char chunk[512];
        ssize_t got = 0;
        std::string ready;
        bool lineArrived = false;
        {
            std::lock_guard guard(lock_);
            if (pty_.master() != master) continue; // dropped meanwhile
            const auto now = SimClock::now();
            onTick(now);
            if ((wanted[1].revents & POLLIN) != 0) got = read(master, chunk, sizeof chunk);
            for (ssize_t i = 0; i < got; ++i) {
                const char c = chunk[i];
                bytes_.push_back(c);
                onByte(c);
                // A carriage return ends the line and line feeds are dropped, so CR and CR LF
                // endings give the same text.
                if (c == '\r') {
                    lines_.push_back({now, partial_});
                    const std::string line = std::move(partial_);
                    partial_.clear();
                    onLine(line);
                    lineArrived = true;
                } else if (c != '\n') {
                    partial_.push_back(c);
                }
            }
            // Asked again because a line just handled may have started something with a new due
            // time.
            const SimClock::time_point tickDue = onTick(now);
            // An undelayed answer from onLine() is stamped after `now` was taken, so it usually
            // leaves in the next round, which nextDue() lets begin at once.
            while (!held_ && !output_.empty() && output_.front().due <= now) {
                ready += output_.front().bytes;
                output_.pop_front();
            }
            // Written under the lock, so a dropped connection cannot close the
            // descriptor in between. A full buffer (nobody reading the slave)
            // loses bytes, as a real line would.
            std::size_t sent = 0;
            while (sent < ready.size()) {
                const ssize_t put = write(master, ready.data() + sent, ready.size() - sent);
                if (put > 0) sent += static_cast<std::size_t>(put);
                else if (put < 0 && errno == EINTR) continue;
                else break;
            }
            const bool flooding = !flood_.empty() && !silent_;
            if (flooding) writeFlood(master, now);
            writable = flooding && floodRate_ == 0;
            due = nextDue(tickDue);
            if (lineArrived) lineArrived_.notify_all();
        }
        // Called without `lock_`, so the listener may use the locking getters; one call covers all
        // lines of the round.
        if (lineArrived && lineListener_ != nullptr) lineListener_();
        // The slave side hung up with nothing to read: not again at once.
        if (got <= 0 && (wanted[1].revents & (POLLHUP | POLLERR)) != 0)
            due = std::min(due, SimClock::now() + std::chrono::milliseconds(1));
    }
}

} // namespace sim
