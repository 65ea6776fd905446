// Where the server's calls wait for the user-interface thread: one thread of
// its own takes them in order, so no gRPC thread waits for the windows. It
// sleeps while there is nothing to do.
#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

#include "command/command_result.h"

namespace sila {

class UiWorker {
public:
    void start();
    // Runs what is queued, then stops; later jobs are dropped.
    void stop();
    void post(std::function<void()> job);

private:
    void loop();
    std::mutex lock;
    std::condition_variable wake;
    std::deque<std::function<void()>> jobs;
    bool stopping = false;
    std::atomic<bool> finished{true};
    std::thread thread;
};

// On the user-interface thread, from the worker: the command's result, or a
// refusal that says why the windows could not take it (a dialog open, busy,
// closing) with the code dialog_open or a failure.
cmd::Result onUiThread(const std::function<cmd::Result()>& command);

} // namespace sila
