#include "app/termination_signals.h"

#include <csignal>
#include <pthread.h>
#include <thread>

#include "app/window_registry.h"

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
            ui::postMessage(windowRegistry.mainWindow.load(), ui::WM_CLOSE, 0, 0);
        }
    }).detach();
}
