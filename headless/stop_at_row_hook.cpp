#include "headless/stop_at_row_hook.h"

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <thread>
#include <unistd.h>

#include "core/method_runner.h"

namespace {

std::atomic<int> stopRow{-1};

void onRowStarted(int row) {
    if (row + 1 != stopRow.load()) return;
    stopRow.store(-1);
    // To the process: the signal thread takes it, as one from outside.
    kill(getpid(), SIGTERM);
    // The stop runs on the session's thread; a bounded wait, so a stop that
    // never comes still lets the pass end.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (currentMethodMode() == MethodMode::Active && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

} // namespace

void installStopAtRowHook() {
    const char* row = std::getenv("DOSEL_RUN_STOP_AT_ROW");
    if (row == nullptr || std::atoi(row) < 1) return;
    stopRow.store(std::atoi(row));
    setRowStartObserver(onRowStarted);
}
