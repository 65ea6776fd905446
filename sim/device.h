// What the simulated pump controller and valve actuator share: a
// pseudo-terminal served by a thread of its own, the faults that can be
// switched on from outside (never by a command on the line), and the record of
// every byte received.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "sim/pty.h"

namespace sim {

using SimClock = std::chrono::steady_clock;
// A device with nothing due.
inline constexpr SimClock::time_point nothingDue = SimClock::time_point::max();

struct ReceivedLine {
    SimClock::time_point at; // when its carriage return arrived
    std::string text;        // the bytes before the carriage return
};

class Device {
  public:
    Device() = default;
    Device(const Device&) = delete;
    Device& operator=(const Device&) = delete;
    virtual ~Device();

    // Opens the pseudo-terminal and starts serving it.
    bool start();
    // Stops serving, closes the pseudo-terminal and removes the link.
    void stop();
    std::string slavePath() const;

    // Keeps a symbolic link at `linkPath` (such as DIR/ports/COM49) pointed at
    // the current slave, also after a dropped connection came back.
    bool linkAt(const std::string& linkPath);
    void removeLink();

    // Device time runs this many times faster than real time (moves, valve
    // turns); answer delays are real time.
    void setSpeed(double factor);
    double speed() const { return speed_.load(); }

    // ---- faults ----
    // No byte leaves the device while silent; what it would have said is lost.
    void setSilent(bool silent);
    // Every answer leaves this much later (real milliseconds).
    void setReplyDelayMs(int delayMs);
    // While held, what the device says waits; released, it leaves in order.
    void holdOutput(bool held);
    // Something the device said has not yet left it (due later, or held).
    bool outputWaiting() const;
    // Sends raw bytes at once: garbage, NULs, a long line without a line end.
    void inject(std::string_view bytes);
    // Sends `pattern` over and over besides its answers, `bytesPerSecond`
    // (0: as fast as the other side reads); an empty pattern ends the flood.
    void setFlood(std::string_view pattern, int bytesPerSecond);
    // Closes the master side (the program sees a hang-up) ...
    void dropConnection();
    // ... and comes back on a new pseudo-terminal, the link pointed at it.
    bool restoreConnection();
    bool connected() const;

    // ---- what was received ----
    std::vector<ReceivedLine> receivedLines() const;
    std::string receivedBytes() const;
    void clearRecord();
    // Waits until at least `count` lines were received.
    bool waitForLines(std::size_t count, int timeoutMs) const;
    // Called on the device thread after each line received (a test's waiting
    // thread looks again); set before start().
    void setLineListener(void (*listener)()) { lineListener_ = listener; }

  protected:
    // What a port list calls the device: "simulated pump".
    virtual std::string_view simulatedKind() const { return "simulated device"; }
    // Called on the device thread with `lock_` held.
    virtual void onByte(char /*byte*/) {}
    virtual void onLine(std::string_view line) = 0;
    // Device time up to `now`, before and after what arrived is handled;
    // returns when the device next needs it (nothingDue: not on its own).
    virtual SimClock::time_point onTick(SimClock::time_point /*now*/) { return nothingDue; }
    // The device's own output; `lock_` held.
    void send(std::string_view bytes);

    mutable std::mutex lock_;

  private:
    void writeMarker() const;
    struct Pending {
        SimClock::time_point due;
        std::string bytes;
    };
    void run();
    bool pointLink();
    // Ends the device thread's sleep: something changed from outside.
    void wake() const;
    // `lock_` held.
    void writeFlood(int master, SimClock::time_point now);
    // `lock_` held: when the thread must run next without a byte arriving.
    SimClock::time_point nextDue(SimClock::time_point tickDue) const;

    Pty pty_;
    std::thread thread_;
    int wakeFd_ = -1;
    void (*lineListener_)() = nullptr;
    std::atomic<bool> stopping_{false};
    std::atomic<double> speed_{1.0};
    bool silent_ = false;
    int replyDelayMs_ = 0;
    bool held_ = false;
    std::deque<Pending> output_;
    std::string flood_;
    int floodRate_ = 0;
    SimClock::time_point floodSince_;
    long long floodSent_ = 0;
    std::string partial_;
    std::string bytes_;
    std::vector<ReceivedLine> lines_;
    mutable std::condition_variable lineArrived_;
    std::string linkPath_;
};

} // namespace sim
