// A pass-through between the program's serial port and a simulated device, so
// every byte on the wire gets a time stamp in both directions. The program
// opens the tap's own pseudo-terminal; the tap relays to the device's.
#pragma once

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "sim/pty.h"

namespace bench {

using Clock = std::chrono::steady_clock;

struct WireChunk {
    Clock::time_point at;
    bool fromProgram;
    std::string bytes;
};

// A line the program sent, stamped when its carriage return passed.
struct WireLine {
    Clock::time_point at;
    std::string text;
};

class WireTap {
  public:
    WireTap() = default;
    WireTap(const WireTap&) = delete;
    WireTap& operator=(const WireTap&) = delete;
    ~WireTap() { stop(); }

    bool start(const std::string& devicePath);
    void stop();
    // What the program opens.
    const std::string& programPath() const { return programSide_.slavePath(); }

    std::vector<WireChunk> chunks() const;
    std::vector<WireLine> programLines() const;
    void clear();

  private:
    void run();

    sim::Pty programSide_;
    int deviceFd_ = -1;
    std::thread thread_;
    std::atomic<bool> stopping_{false};
    mutable std::mutex lock_;
    std::vector<WireChunk> chunks_;
};

} // namespace bench
