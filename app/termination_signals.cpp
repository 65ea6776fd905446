#include "app/termination_signals.h"

#include <atomic>

#include "app/messages.h"
#include "app/stop_signals.h"
#include "app/window_registry.h"

namespace {

// Set before the close is posted, read after the main window is registered:
// one of the two sides always sees the other, so no request is lost. A second
// close posted to the same window is dropped with it.
std::atomic<bool> terminationRequested{false};

void postClose() { msg::postUser(windowRegistry.mainWindow.load(), msg::terminateProgram); }

} // namespace

void closeMainWindowOnTermination() {
    watchStopSignals([](int) {
        terminationRequested = true;
        postClose();
    });
}

void closeMainWindowIfTerminationRequested() {
    if (terminationRequested) postClose();
}
