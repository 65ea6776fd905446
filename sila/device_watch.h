// The server's eye on the devices: one thread that looks after every pass of
// the communication cycle, and only then, so a server whose pump stands still
// wakes for nothing. What it runs publishes property changes and follows the
// commands that move the pump.
#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace sila {

class DeviceWatch {
public:
    void start();
    void stop();
    // `task` runs on the watch thread now and after every pass until it
    // returns false.
    void add(std::function<bool()> task);
    // Makes the thread look now (any thread).
    static void poke();

    // For tests: runs on the watch thread as each look begins, before the
    // look reads anything; `stopAsked` turns true once stop() is called.
    using LookHook = void (*)(const std::atomic<bool>& stopAsked);
    static void setLookHook(LookHook hook);

private:
    void loop();
    std::mutex lock;
    std::vector<std::function<bool()>> tasks;
    std::vector<std::function<bool()>> added;
    std::atomic<bool> stopping{false};
    std::thread thread;
};

} // namespace sila
