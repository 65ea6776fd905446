/*
 * Carries run events from the threads that see them to whoever takes them for the record, through
 * a fixed ring under one lock. beginRun numbers a run and opens its record; while it is open the
 * record functions stamp and queue events, and once it is closed they drop them, save for one
 * awaited end of a stopped move. The reader sleeps in waitForEvents and empties the ring with
 * take. A full ring drops the new event and counts it. Device events come in through a
 * subscription made during static initialization.
 */
#include "record/run_events.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>
#include <utility>

#include "serial/device_events.h"

RunRecordSwitches runRecording;

namespace {

std::atomic<bool> recordOpen{false};
// Set once the method's end is told, so that repeated calls queue one MethodEnded; a new row or
// run clears it.
std::atomic<bool> endTold{false};
// Events ever queued, not those waiting: neither take nor reset lowers it.
std::atomic<std::uint64_t> queuedTotal{0};
std::atomic<std::uint32_t> runsBegun{0};
// The run whose record still takes the end of its stopped move; 0 when none.
std::atomic<std::uint32_t> moveEndRun{0};

// Held only to store or take one event; nobody waits for the other thread
// while holding it.
std::mutex queueLock;
std::condition_variable queued;
// Head equal to tail means empty, so one slot stays unused to tell full from empty: with 4 slots,
// head 3 and tail 0, the next head would be 0, and the ring is full with 3 events.
std::array<RunEvent, run_events::queueSlots> queue{};
int queueHead = 0;
int queueTail = 0;
int lostCount = 0;
// Remembers a wake that comes while nobody waits, so the next wait returns at once.
bool wakeRequested = false;

std::int64_t clockUs(clockid_t clock) {
    timespec now{};
    clock_gettime(clock, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1000000 + now.tv_nsec / 1000;
}

// Fills the queue's next slot under the lock, stamped in queue order, so the
// record's lines are in the order things happened across both threads.
template <typename Fill> bool push(RunEventKind kind, Fill fill) {
    {
        std::lock_guard guard(queueLock);
        const int next = (queueHead + 1) % run_events::queueSlots;
        if (next == queueTail) {
            ++lostCount;
            return false;
        }
        RunEvent& event = queue[static_cast<std::size_t>(queueHead)];
        // Slots are used again; without this an event would keep the text or volume of an older
        // one.
        event = RunEvent{};
        event.kind = kind;
        event.run = runsBegun.load(std::memory_order_relaxed);
        event.wallUs = clockUs(CLOCK_REALTIME);
        event.monoUs = clockUs(CLOCK_MONOTONIC);
        // Runs with queueLock held, so fill must be short and must not queue an event itself: the
        // mutex is not recursive.
        fill(event);
        queueHead = next;
        queuedTotal.fetch_add(1, std::memory_order_relaxed);
    }
    queued.notify_one();
    return true;
}

// The awaited end of a stopped move is taken once, and only in its own run.
bool takeAwaitedMoveEnd() {
    std::uint32_t run = runsBegun.load();
    // Without the test for 0, a process that has begun no run would match the 0 that means none.
    // With run 3 awaited and run 4 begun the exchange fails, so a late report cannot enter the
    // newer run.
    return run != 0 && moveEndRun.compare_exchange_strong(run, 0);
}

void copyText(RunEvent& event, const char* text, int length) {
    // Longer text is cut to the array's size, and no closing zero is added: readers must go by
    // textLength.
    event.textLength = std::clamp(length, 0, runEventTextSize);
    std::memcpy(event.text.data(), text, static_cast<std::size_t>(event.textLength));
}

} // namespace

bool runRecordOpen() { return recordOpen.load(std::memory_order_relaxed); }

void recordRunEvent(RunEventKind kind, RunDevice device) {
    if (!runRecordOpen()) return;
    push(kind, [device](RunEvent& event) { event.device = device; });
}

void recordPortEvent(RunEventKind kind, RunDevice device, std::string_view text) {
    if (!runRecordOpen()) return;
    push(kind, [&](RunEvent& event) {
        event.device = device;
        copyText(event, text.data(), static_cast<int>(text.size()));
    });
}

void recordRowStarted(int row, const StepRecord& step) {
    if (!runRecordOpen()) return;
    // A row after a told end means the method runs again in the same record, and its next end must
    // count.
    endTold.store(false);
    push(RunEventKind::RowStarted, [&](RunEvent& event) {
        event.row = row;
        event.step = step;
    });
}

void recordMoveIssued(double signedVolumeUl) {
    if (!runRecordOpen()) return;
    push(RunEventKind::MoveIssued, [&](RunEvent& event) { event.volumeUl = signedVolumeUl; });
}

void recordMotionEnded(bool estimated, double countedUl, double ranSeconds) {
    // While the record is open the awaited end is not used up; once closed, the first report takes
    // it and later ones are dropped.
    if (!runRecordOpen() && !takeAwaitedMoveEnd()) return;
    push(RunEventKind::MotionEnded, [&](RunEvent& event) {
        event.device = RunDevice::Pump;
        if (!estimated) return;
        event.estimated = true;
        event.volumeUl = countedUl;
        const int length = std::snprintf(event.text.data(), event.text.size(),
                                         "stopped after %.3f s: %.4f uL estimated at the move's flow", ranSeconds,
                                         countedUl < 0 ? -countedUl : countedUl);
        // snprintf returns the length the whole text would have had, and the array's last byte is
        // for the closing zero, hence 255 at most.
        event.textLength = std::clamp(length, 0, runEventTextSize - 1);
    });
}

void recordWireLine(RunDevice device, bool outgoing, const char* text, int length) {
    if (!runRecordOpen() || runRecording.runRecordTraffic.load(std::memory_order_relaxed) == 0) return;
    push(outgoing ? RunEventKind::LineOut : RunEventKind::LineIn, [&](RunEvent& event) {
        event.device = device;
        copyText(event, text, length);
    });
}

void recordMethodEnded() {
    if (!runRecordOpen() || endTold.exchange(true)) return;
    push(RunEventKind::MethodEnded, [](RunEvent&) {});
}

namespace run_events {

std::uint64_t queuedCount() { return queuedTotal.load(); }

bool take(RunEvent& event) {
    std::lock_guard guard(queueLock);
    if (queueTail == queueHead) return false;
    event = queue[static_cast<std::size_t>(queueTail)];
    queueTail = (queueTail + 1) % queueSlots;
    return true;
}

// A negative timeout waits without limit. The return does not say whether an event came, a wake or
// the timeout: the caller finds out with take.
void waitForEvents(int timeoutMs) {
    std::unique_lock guard(queueLock);
    const auto due = [] { return queueTail != queueHead || wakeRequested; };
    if (timeoutMs < 0) queued.wait(guard, due);
    else queued.wait_for(guard, std::chrono::milliseconds(timeoutMs), due);
    wakeRequested = false;
}

void wake() {
    {
        std::lock_guard guard(queueLock);
        wakeRequested = true;
    }
    queued.notify_one();
}

int takeLostCount() {
    std::lock_guard guard(queueLock);
    return std::exchange(lostCount, 0);
}

bool beginRun() {
    // Counted before the push, so RunStarted already carries the new run's number. False means the
    // ring had no room for it; the record is open all the same.
    runsBegun.fetch_add(1);
    endTold.store(false);
    recordOpen.store(true);
    return push(RunEventKind::RunStarted, [](RunEvent&) {});
}

std::uint32_t currentRun() { return runsBegun.load(); }

// Events already queued stay in the ring for take.
void close() {
    endTold.store(false);
    recordOpen.store(false);
}

void closeAwaitingMoveEnd(RunEventKind why) {
    // Awaited before the Reset is queued: a report that comes in between goes in after it.
    moveEndRun.store(runsBegun.load());
    push(why, [](RunEvent& event) { event.moveEndFollows = true; });
    close();
}

bool moveEndAwaited() {
    const std::uint32_t run = moveEndRun.load();
    return run != 0 && run == runsBegun.load();
}

// Clears the wait only if it is still for this run: forgetting run 3 leaves a wait for run 4
// alone.
void forgetAwaitedMoveEnd(std::uint32_t run) { moveEndRun.compare_exchange_strong(run, 0); }

void reset() {
    std::lock_guard guard(queueLock);
    // Equal indices empty the ring without touching its slots. Run numbers and the queued total go
    // on from where they were.
    queueHead = queueTail = lostCount = 0;
    wakeRequested = false;
    recordOpen.store(false);
    moveEndRun.store(0);
}

} // namespace run_events

namespace {

// What the device links report goes into the run record.
void recordDeviceEvent(const DeviceEvent& event) {
    const RunDevice device = event.device == ChannelKind::Pump ? RunDevice::Pump : RunDevice::Valve;
    const auto length = static_cast<int>(event.text.size());
    switch (event.kind) {
    case DeviceEventKind::LineReceived: recordWireLine(device, false, event.text.data(), length); break;
    case DeviceEventKind::LineSent: recordWireLine(device, true, event.text.data(), length); break;
    case DeviceEventKind::WriteFailed: recordPortEvent(RunEventKind::WriteFailed, device, event.text); break;
    case DeviceEventKind::HungUp: recordPortEvent(RunEventKind::HangUp, device, event.text); break;
    case DeviceEventKind::Reopened: recordPortEvent(RunEventKind::PortReopened, device, event.text); break;
    case DeviceEventKind::RingOverflow: recordRunEvent(RunEventKind::RingOverflow, device); break;
    case DeviceEventKind::ReplyTimedOut:
        recordRunEvent(device == RunDevice::Pump ? RunEventKind::PumpTimeout : RunEventKind::ValveTimeout, device);
        break;
    default: break;
    }
}

// The comma gives the constant a value, so that the subscription can run as its initializer, with
// no call from elsewhere.
const bool recordsDeviceEvents = (subscribeDeviceEvents(recordDeviceEvent), true);

} // namespace
