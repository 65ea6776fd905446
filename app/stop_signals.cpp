/*
 * Blocks three signals and passes those received to a callback on a detached thread.
 */
#include "app/stop_signals.h"

#include <csignal>
#include <pthread.h>
#include <thread>

void watchStopSignals(void (*onStop)(int signal)) {
    sigset_t signals;
    sigemptyset(&signals);
    for (const int number : {SIGTERM, SIGINT, SIGHUP}) sigaddset(&signals, number);
    // A new thread inherits this mask, so the block must come before the watcher starts.
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    std::thread([signals, onStop] {
        for (;;) {
            int received = 0;
            if (sigwait(&signals, &received) == 0) onStop(received);
        }
    }).detach();
}
