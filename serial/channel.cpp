#include "serial/channel.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <tuple>
#include <utility>

#include "events/cycle_wake.h"
#include "events/notices.h"
#include "serial/device_events.h"
#include "serial/port_access.h"

namespace {

// Pump replies kept for the Terminal window: written by the communication
// thread, read through takeTerminalReply.
std::array<std::array<char, slotSize>, terminalRingSlots> terminalRing{};
std::atomic<int> terminalRingHead{0};
std::atomic<int> terminalRingTail{0};

// The program's two links, as they were made.
std::array<std::atomic<SerialChannel*>, 2> links{};

// Guards the terminal ring's slots and indices against the Terminal window
// reading while a reply is stored.
std::mutex terminalRingLock;

inline constexpr int logPrefixLen = 11;

// Puts prefix + text + CR LF at the caret of the serial I/O log, when it is
// open, and waits until the UI thread has done it. The caller holds no lock.
void logLine(const char* prefix, const char* text, int length) {
    std::array<char, logPrefixLen + slotSize + 3> buffer{};
    const auto textLen = static_cast<std::size_t>(std::clamp(length, 0, slotSize));
    std::memcpy(buffer.data(), prefix, logPrefixLen);
    std::memcpy(buffer.data() + logPrefixLen, text, textLen);
    buffer[logPrefixLen + textLen] = '\r';
    buffer[logPrefixLen + textLen + 1] = '\n';
    notify(Notice::SerialLogLine, 0, std::string_view(buffer.data(), logPrefixLen + textLen + 2));
}

// Per thread: how many WrapBoxDeferral are alive and how many boxes wait for
// the last of them.
thread_local int deferralDepth = 0;
thread_local int deferredWrapBoxes = 0;

void showWrapBox() { notify(Notice::RingWrapped); }

bool beginsWithCp(const char* line) {
    return (line[0] == 'c' || line[0] == 'C') && (line[1] == 'p' || line[1] == 'P');
}

void completeLine(SerialChannel& channel) {
    // The valve waits for an answer only after a query line.
    const bool answersQuery = channel.kind == ChannelKind::Valve && channel.ready.load() == 0;
    channel.ready = 1;
    channel.lineBuf[static_cast<std::size_t>(channel.lineLen)] = '\0';
    const int length = channel.lineLen;
    channel.lineLen = 0;
    std::memcpy(channel.lastReply.data(), channel.lineBuf.data(), static_cast<std::size_t>(length) + 1);
    if (answersQuery) {
        std::memcpy(channel.queryAnswer.data(), channel.lineBuf.data(), static_cast<std::size_t>(length) + 1);
        channel.queryAnswers.fetch_add(1);
    }
    emitDeviceEvent({DeviceEventKind::LineReceived, channel.kind,
                     std::string_view(channel.lineBuf.data(), static_cast<std::size_t>(length))});
    if (channel.kind == ChannelKind::Pump) {
        {
            std::lock_guard guard(terminalRingLock);
            const int head = terminalRingHead.load();
            std::memcpy(terminalRing[static_cast<std::size_t>(head)].data(), channel.lineBuf.data(),
                        static_cast<std::size_t>(length) + 1);
            terminalRingHead = (head + 1) % terminalRingSlots;
        }
        notify(Notice::TerminalReplies);
    } else {
        logLine("VALVE IN:  ", channel.lineBuf.data(), length);
    }
}

// A line that did not reach the device: in the record and the log as a
// failure, never as a line out.
void noteWriteFailure(const SerialChannel& channel, const char* line, int length, int error) {
    std::array<char, slotSize + 96> text{};
    const char* why = channel.hungUp.load() ? "the port hung up"
                      : error == 0 || error == EAGAIN ? "the device took no more bytes (timed out)"
                                                      : std::strerror(error);
    std::snprintf(text.data(), text.size(), "%.*s: %s", length, line, why);
    emitDeviceEvent({DeviceEventKind::WriteFailed, channel.kind, text.data()});
    std::array<char, slotSize + 112> logText{};
    std::snprintf(logText.data(), logText.size(), "write failed: %s", text.data());
    logChannelEvent(channel, logText.data());
}

// Under the queue lock: empties the ring and names the lines it held.
int takeWaitingLines(SerialChannel& channel, char* dropped, std::size_t size) {
    std::size_t used = 0;
    if (size > 0) dropped[0] = '\0';
    int count = 0;
    for (int at = channel.queueTail.load(); at != channel.queueHead.load(); at = (at + 1) % sendQueueSlots, ++count) {
        const char* line = channel.sendQueue[static_cast<std::size_t>(at)].data();
        const int wrote = std::snprintf(dropped + used, size - used, "%s%s", count == 0 ? "" : ", ", line);
        if (wrote > 0) used = std::min(size - 1, used + static_cast<std::size_t>(wrote));
    }
    channel.queueHead = 0;
    channel.queueTail = 0;
    return count;
}

bool awaitsAnswer(const SerialChannel& channel, const char* line) {
    return channel.kind == ChannelKind::Pump || beginsWithCp(line);
}

struct OutcomeOfWrite {
    bool written = false;
    int error = 0;
};

// One line, carriage return included, in one write. Told to the subscribers
// while the port is still held, so that they hear the lines in wire order
// whichever thread wrote them.
OutcomeOfWrite writeUnderPortLock(SerialChannel& channel, port::Handle handle, const char* line, int length) {
    errno = 0;
    OutcomeOfWrite outcome{writeLine(handle, line, length), 0};
    outcome.error = errno;
    if (outcome.written)
        emitDeviceEvent({DeviceEventKind::LineSent, channel.kind,
                         std::string_view(line, static_cast<std::size_t>(length - 1))});
    return outcome;
}

// In the log, with no lock held: the log waits for the UI thread.
void logWrite(const SerialChannel& channel, const char* line, int length, OutcomeOfWrite outcome) {
    if (outcome.written) logLine(channel.kind == ChannelKind::Pump ? "PUMP OUT:  " : "VALVE OUT: ", line, length);
    else noteWriteFailure(channel, line, length - 1, outcome.error);
}

bool heldByLink(ChannelKind kind, int index) {
    const SerialChannel* channel = link(kind);
    return channel != nullptr && channel->portIndex.load() == index &&
           channel->handle.load() != port::nullHandle;
}

} // namespace

SerialChannel::SerialChannel(ChannelKind k, int timeoutMs) : kind(k), replyTimeoutMs(timeoutMs) {
    links[k == ChannelKind::Pump ? 0 : 1].store(this);
}

SerialChannel* link(ChannelKind kind) {
    return links[kind == ChannelKind::Pump ? 0 : 1].load();
}

SerialChannel* linkHolding(port::Handle handle) {
    if (handle == port::nullHandle) return nullptr;
    for (auto& registered : links) {
        SerialChannel* channel = registered.load();
        if (channel != nullptr && channel->handle.load() == handle) return channel;
    }
    return nullptr;
}

bool probePort(int index) {
    if (heldByLink(ChannelKind::Pump, index) || heldByLink(ChannelKind::Valve, index)) return true;
    port::DevicePath path{};
    if (!port::devicePath(index, path)) return false;
    const port::Handle handle = port::openExclusive(path.data());
    if (handle == port::nullHandle) return false;
    port::close(handle);
    return true;
}

void enqueueLine(std::string_view text, port::Handle handle) {
    if (handle == port::nullHandle) return;
    SerialChannel* channel = linkHolding(handle);
    if (channel == nullptr) return;
    // A slot keeps 251 characters (no caller queues more); a NUL ends the line.
    const std::size_t length =
        std::min({text.size(), static_cast<std::size_t>(maxQueuedLineLen), text.find('\0')});
    bool wrapped = false;
    bool first = false;
    {
        std::lock_guard guard(channel->queueLock);
        const int head = channel->queueHead.load();
        first = head == channel->queueTail.load();
        auto& slot = channel->sendQueue[static_cast<std::size_t>(head)];
        std::memcpy(slot.data(), text.data(), length);
        slot[length] = '\0';
        const int next = (head + 1) % sendQueueSlots;
        channel->queueHead = next;
        // Head meeting tail reads as an empty ring: the waiting lines are gone.
        wrapped = next == channel->queueTail.load();
    }
    if (wrapped) {
        emitDeviceEvent({DeviceEventKind::RingOverflow, channel->kind});
        if (deferralDepth > 0)
            ++deferredWrapBoxes;
        else
            showWrapBox();
        return;
    }
    // A line behind others, or for a device still to answer, goes out in its
    // turn; only the line that can go out now is worth a pass of its own.
    if (first && channel->ready.load() == 1) wakeForQueuedLine();
}

WrapBoxDeferral::WrapBoxDeferral() { ++deferralDepth; }

WrapBoxDeferral::~WrapBoxDeferral() {
    if (--deferralDepth > 0) return;
    for (; deferredWrapBoxes > 0; --deferredWrapBoxes) showWrapBox();
}

void drainInput(SerialChannel& channel) {
    std::array<char, drainLimitBytes> bytes;
    std::size_t count = 0;
    {
        std::lock_guard guard(channel.portLock);
        count = readWaiting(channel.handle.load(), bytes.data(), bytes.size());
    }
    for (std::size_t i = 0; i < count; ++i) acceptByte(channel, bytes[i]);
}

void acceptByte(SerialChannel& channel, char byte) {
    const bool isPump = channel.kind == ChannelKind::Pump;
    // The controller's own reports of the motor; what they mean is the pump state's.
    if (isPump && byte == '|') emitDeviceEvent({DeviceEventKind::MotionEnded, ChannelKind::Pump});
    if (isPump && byte == '~') emitDeviceEvent({DeviceEventKind::MotionStarted, ChannelKind::Pump});
    if (byte == '\r') {
        completeLine(channel);
        return;
    }
    if (isPump && (byte == '>' || byte == '?') && channel.lineLen == 0) {
        channel.ready = 1;
        return;
    }
    if (byte == '\n') return;
    channel.lineBuf[static_cast<std::size_t>(channel.lineLen)] = byte;
    if (++channel.lineLen == maxLineLen + 1) channel.lineLen = maxLineLen;
}

bool sendNextLine(SerialChannel& channel) {
    std::array<char, slotSize> line{};
    int length = 0;
    OutcomeOfWrite outcome;
    {
        std::lock_guard portGuard(channel.portLock);
        const port::Handle handle = channel.handle.load();
        if (handle == port::nullHandle || channel.ready.load() != 1) return false;
        {
            std::lock_guard queueGuard(channel.queueLock);
            const int tail = channel.queueTail.load();
            if (channel.queueHead.load() == tail) return false;
            auto& slot = channel.sendQueue[static_cast<std::size_t>(tail)];
            length = static_cast<int>(std::strlen(slot.data()));
            slot[static_cast<std::size_t>(length)] = '\r';
            slot[static_cast<std::size_t>(length) + 1] = '\0';
            ++length;
            std::memcpy(line.data(), slot.data(), static_cast<std::size_t>(length) + 1);
            channel.queueTail = (tail + 1) % sendQueueSlots;
        }
        // Before the line is out, so that whoever sees it on the wire finds
        // the channel waiting. Unwritten, the line still waits for its answer:
        // the time-out reports the device as it would a silent one.
        if (awaitsAnswer(channel, line.data())) {
            channel.ready = 0;
            channel.replyCountdownMs = channel.replyTimeoutMs;
            channel.countdownOwed = false;
        }
        outcome = writeUnderPortLock(channel, handle, line.data(), length);
    }
    logWrite(channel, line.data(), length, outcome);
    return true;
}

LineAhead writeLineAhead(SerialChannel& channel, std::string_view text, char* dropped, std::size_t size) {
    std::array<char, slotSize> line{};
    const std::size_t textLen = std::min(text.size(), static_cast<std::size_t>(maxQueuedLineLen));
    text.copy(line.data(), textLen);
    line[textLen] = '\r';
    const int length = static_cast<int>(textLen) + 1;
    LineAhead ahead;
    OutcomeOfWrite outcome;
    {
        std::lock_guard portGuard(channel.portLock);
        if (dropped != nullptr) {
            std::lock_guard queueGuard(channel.queueLock);
            ahead.dropped = takeWaitingLines(channel, dropped, size);
        }
        const port::Handle handle = channel.handle.load();
        if (handle == port::nullHandle) return ahead;
        // Under the lock, so no line of the ring goes out before its answer.
        if (awaitsAnswer(channel, line.data())) {
            channel.ready = 0;
            channel.countdownOwed = true;
        }
        outcome = writeUnderPortLock(channel, handle, line.data(), length);
        if (const int owed = channel.logOwedCount.load(); owed == static_cast<int>(channel.logOwed.size())) {
            ++channel.logOwedLost;
        } else {
            SerialChannel::LoggedAhead& entry = channel.logOwed[static_cast<std::size_t>(owed)];
            entry.line = line;
            entry.length = length;
            entry.written = outcome.written;
            entry.error = outcome.error;
            channel.logOwedCount.store(owed + 1);
        }
    }
    ahead.written = outcome.written;
    // A resting cycle has a countdown to run and the line to log.
    noteCycleActivity();
    return ahead;
}

void logLinesWrittenAhead(SerialChannel& channel) {
    if (channel.logOwedCount.load() == 0) return;
    std::array<SerialChannel::LoggedAhead, std::tuple_size_v<decltype(channel.logOwed)>> owed;
    int count = 0;
    int lost = 0;
    {
        std::lock_guard portGuard(channel.portLock);
        count = channel.logOwedCount.exchange(0);
        lost = std::exchange(channel.logOwedLost, 0);
        std::copy_n(channel.logOwed.begin(), count, owed.begin());
    }
    for (int i = 0; i < count; ++i) {
        const SerialChannel::LoggedAhead& entry = owed[static_cast<std::size_t>(i)];
        logWrite(channel, entry.line.data(), entry.length, {entry.written, entry.error});
    }
    if (lost == 0) return;
    std::array<char, 96> text{};
    std::snprintf(text.data(), text.size(), "%d more lines written ahead of the queue are not in this log", lost);
    logChannelEvent(channel, text.data());
}

bool tickReplyTimeout(SerialChannel& channel, int elapsedMs) {
    // The time since the previous pass passed mostly before that line went out.
    if (channel.countdownOwed.exchange(false)) {
        channel.replyCountdownMs = channel.replyTimeoutMs;
        return false;
    }
    int left = channel.replyCountdownMs.load();
    if (left <= 0) return false;
    left -= elapsedMs;
    if (left > 0) {
        channel.replyCountdownMs = left;
        return false;
    }
    channel.replyCountdownMs = 0;
    if (channel.ready.load() != 0) return false;
    channel.ready = 1;
    channel.timeouts.fetch_add(1);
    emitDeviceEvent({DeviceEventKind::ReplyTimedOut, channel.kind});
    return true;
}

void clearQueue(SerialChannel& channel) {
    std::lock_guard guard(channel.queueLock);
    channel.queueHead = 0;
    channel.queueTail = 0;
}

int dropWaitingLines(SerialChannel& channel, char* dropped, std::size_t size) {
    std::lock_guard guard(channel.queueLock);
    return takeWaitingLines(channel, dropped, size);
}

port::Handle swapHandle(SerialChannel& channel, port::Handle newHandle) {
    port::Handle old = port::nullHandle;
    {
        std::lock_guard guard(channel.portLock);
        old = channel.handle.exchange(newHandle);
        // Another port, or none: whatever listens there has not been
        // initialised, even if the system gives its handle the old number.
        emitDeviceEvent({DeviceEventKind::PortReplaced, channel.kind});
    }
    // A resting cycle watches the old port: it looks again.
    noteCycleActivity();
    return old;
}

bool takeTerminalReply(std::array<char, slotSize>& reply) {
    std::lock_guard guard(terminalRingLock);
    const int tail = terminalRingTail.load();
    if (tail == terminalRingHead.load()) return false;
    reply = terminalRing[static_cast<std::size_t>(tail)];
    terminalRingTail = (tail + 1) % terminalRingSlots;
    return true;
}

void resetTerminalRing() {
    std::lock_guard guard(terminalRingLock);
    terminalRingHead = 0;
    terminalRingTail = 0;
}

void logProgramEvent(const char* text) {
    logLine("PROGRAM:   ", text, static_cast<int>(std::strlen(text)));
}

void logChannelEvent(const SerialChannel& channel, const char* text) {
    logLine(channel.kind == ChannelKind::Pump ? "PUMP:      " : "VALVE:     ", text,
            static_cast<int>(std::strlen(text)));
}
