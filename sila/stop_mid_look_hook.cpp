#include "sila/stop_mid_look_hook.h"

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <unistd.h>

#include "sila/device_watch.h"

namespace sila {

namespace {

std::atomic<bool> fired{false};

void onLook(const std::atomic<bool>& stopAsked) {
    if (fired.exchange(true)) return;
    // To the process: the signal thread takes it, as one from outside.
    kill(getpid(), SIGTERM);
    // A bounded hold, so a stop that never comes still lets the look go on.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!stopAsked.load() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

} // namespace

void installStopMidLookHook() {
    const char* given = std::getenv("DOSEL_SILA_STOP_MID_LOOK");
    if (given == nullptr || std::strcmp(given, "1") != 0) return;
    DeviceWatch::setLookHook(onLook);
}

} // namespace sila
