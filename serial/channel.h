// One record per serial device: its port, the ring of lines waiting to be sent,
// the reply being assembled and the handshake.
#pragma once

#include <array>
#include <atomic>
#include <mutex>
#include <string_view>

#include "platform/port/port.h"
#include "serial/device_events.h"

inline constexpr int sendQueueSlots = 100;
inline constexpr int slotSize = 253;
// A queued line keeps at most this many characters; room is left in its slot
// for the carriage return added on sending and the NUL.
inline constexpr int maxQueuedLineLen = 251;
inline constexpr int maxLineLen = 249;
inline constexpr int terminalRingSlots = 20;
// The most one drain takes from a port: about twenty times what a 9600-baud
// line brings in a period, yet small enough that a flooding device cannot keep
// a pass from its send step.
inline constexpr int drainLimitBytes = 1024;

struct SerialChannel {
    // The program makes one link of each kind (core/core.h); a link registers
    // itself, so that a line queued by handle finds it.
    SerialChannel(ChannelKind k, int timeoutMs);
    SerialChannel(const SerialChannel&) = delete;
    SerialChannel& operator=(const SerialChannel&) = delete;

    const ChannelKind kind;
    std::atomic<int> portIndex{-1};
    std::atomic<port::Handle> handle{port::nullHandle};
    std::array<std::array<char, slotSize>, sendQueueSlots> sendQueue{};
    std::atomic<int> queueHead{0};
    std::atomic<int> queueTail{0};
    std::array<char, slotSize> lineBuf{};
    int lineLen = 0;                 // communication thread only
    std::array<char, slotSize> lastReply{};
    std::atomic<int> ready{1};
    const int replyTimeoutMs;
    std::atomic<int> replyCountdownMs{0};
    // Answers to a line that waits for one (a valve's "cp"), since the start,
    // and the last of them; written by the communication thread.
    std::atomic<unsigned> queryAnswers{0};
    std::array<char, slotSize> queryAnswer{};
    // Reply time-outs since the start.
    std::atomic<unsigned> timeouts{0};
    // The port hung up and was closed; cleared when the device is back on it
    // or the link holds another port (serial/reconnect.h).
    std::atomic<bool> hungUp{false};
    // A line written ahead of the ring waits for its answer; the next pass
    // starts its countdown (the communication thread alone counts it down).
    std::atomic<bool> countdownOwed{false};
    // Lines written ahead whose log entries the next pass writes, so that no
    // caller of a stop waits for the UI thread; under portLock.
    struct LoggedAhead {
        std::array<char, slotSize> line{}; // with its carriage return
        int length = 0;
        bool written = false;
        int error = 0;
    };
    std::array<LoggedAhead, 4> logOwed{};
    std::atomic<int> logOwedCount{0}; // read by the pass without the lock: none owed
    int logOwedLost = 0;              // beyond the slots

    // Serialises storing, taking and emptying lines of the ring.
    std::mutex queueLock;
    // Serialises port operations against replacing the handle (Setup's Apply).
    std::mutex portLock;
};

// The link of a kind; null before it is made.
[[nodiscard]] SerialChannel* link(ChannelKind kind);
// The link whose port is `handle`; null for a null handle or one no link holds.
[[nodiscard]] SerialChannel* linkHolding(port::Handle handle);

// True when the port could be opened now; at once, without touching the
// device, for a port the pump or valve link holds open.
bool probePort(int index);

// Queues a bare command line for the device whose port is `handle`; a null
// handle (or one no channel holds) drops it. Any thread. When the ring wraps,
// the "Fatal Communication Error" box is shown and waited for on the calling
// thread (see WrapBoxDeferral).
void enqueueLine(std::string_view text, port::Handle handle);

// While one lives on a thread, a ring that wraps on that thread keeps its box
// back until the outermost one ends. A caller that queues lines under a lock
// of its own declares one before taking the lock, so the wait for the
// operator comes after the lock is released.
class WrapBoxDeferral {
  public:
    WrapBoxDeferral();
    ~WrapBoxDeferral();
    WrapBoxDeferral(const WrapBoxDeferral&) = delete;
    WrapBoxDeferral& operator=(const WrapBoxDeferral&) = delete;
};
// Reads what is waiting on the channel's port, up to drainLimitBytes, through
// the reply rules, without waiting for more.
void drainInput(SerialChannel& channel);
// The reply rules for one received byte.
void acceptByte(SerialChannel& channel, char byte);
// Sends the line at the ring's tail when the port is open and the device
// ready; true when a line went out (its reply countdown, if any, started).
bool sendNextLine(SerialChannel& channel);
// Writes `text` to the channel's port now, from the calling thread, ahead of
// the waiting lines and of the answer the handshake waits for: it waits only
// for another write to the port, so no line is split. With `dropped` (room
// for `size` characters) the waiting lines are dropped in the same step, so
// none of them can follow it out, and named there as dropWaitingLines names
// them. The line then waits for its answer as a sent one does; it is told to
// the link's subscribers at once, and to the log by the next pass, as a sent
// (or failed) line. Any thread.
struct LineAhead {
    bool written = false; // the whole line reached an open port
    int dropped = 0;      // waiting lines dropped before it
};
LineAhead writeLineAhead(SerialChannel& channel, std::string_view text, char* dropped = nullptr,
                         std::size_t size = 0);
// Communication thread, each pass: the log entries of the lines written
// ahead since the last call.
void logLinesWrittenAhead(SerialChannel& channel);
// Counts the reply countdown down; true when the time-out fired on this call.
// A countdown owed by a line written ahead starts here, counting nothing yet.
bool tickReplyTimeout(SerialChannel& channel, int elapsedMs);
// Drops every waiting line.
void clearQueue(SerialChannel& channel);
// Drops every waiting line and says which went: "VM=2432, MR=2432" (as much
// as fits `size`, NUL-ended); the number dropped.
int dropWaitingLines(SerialChannel& channel, char* dropped, std::size_t size);

// A line about the channel's device in the serial I/O log ("PUMP:      ..."),
// when it is open; waits for the UI thread, so the caller holds no lock.
void logChannelEvent(const SerialChannel& channel, const char* text);
// A line about the program itself ("PROGRAM:   ..."), the same way.
void logProgramEvent(const char* text);

// Puts `newHandle` in place of the channel's handle, after any port operation
// in progress, and returns the old one for the caller to close.
port::Handle swapHandle(SerialChannel& channel, port::Handle newHandle);

// Copies the reply at terminalRingTail and advances the tail; false when the
// ring is empty.
bool takeTerminalReply(std::array<char, slotSize>& reply);
// Empties the terminal ring (both indices 0).
void resetTerminalRing();
