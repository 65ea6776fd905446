#include "app/termination_signals.h"

#include <atomic>
#include <csignal>
#include <pthread.h>
#include <thread>

#include "app/messages.h"
#include "app/window_registry.h"

namespace {

// Set before the close is posted, read after the main window is registered:
// one of the two sides always sees the other, so no request is lost. A second
// close posted to the same window is dropped with it.
std::atomic<bool> terminationRequested{false};

void postClose() { msg::postUser(windowRegistry.mainWindow.load(), msg::terminateProgram); }

} // namespace

void closeMainWindowOnTermination() {
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    std::thread([signals] {
        for (;;) {
            int received = 0;
            if (sigwait(&signals, &received) != 0) continue;
            terminationRequested = true;
            postClose();
        }
    }).detach();
}

void closeMainWindowIfTerminationRequested() {
    if (terminationRequested) postClose();
}
