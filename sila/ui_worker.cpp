/*
 * Carries work from the server's calls to the user-interface thread in two steps. UiWorker runs
 * posted jobs one after another on its own thread, and a job calls onUiThread, which blocks that
 * thread until the windows took the command or refused it. The caller's identity is captured at
 * each step and set again on the thread that runs the work.
 */
#include "sila/ui_worker.h"

#include "command/caller.h"
#include "platform/ui/ui.h"

namespace sila {

namespace {

// As long as the network interface waits for the windows.
constexpr int uiTimeoutMs = 5000;

// Lives on onUiThread's stack and points to the caller's command, so it is valid only until
// onUiThread returns.
struct Job {
    const std::function<cmd::Result()>* command;
    cmd::Caller caller;
    cmd::Result result;
};

} // namespace

void UiWorker::start() {
    std::lock_guard held(lock);
    stopping = false;
    // Cleared before the thread exists, so that stop() waits for this run.
    finished.store(false);
    thread = std::thread([this] { loop(); });
}

void UiWorker::stop() {
    {
        std::lock_guard held(lock);
        stopping = true;
        // Jobs not yet begun are dropped; only the one under way is waited for.
        jobs.clear();
    }
    wake.notify_all();
    // The job under way may wait for the windows: they are served meanwhile.
    ui::serveWhile([](void* worker) { return !static_cast<UiWorker*>(worker)->finished.load(); }, this);
    if (thread.joinable()) thread.join();
}

void UiWorker::post(std::function<void()> job) {
    {
        std::lock_guard held(lock);
        if (stopping) return;
        // The job's commands are those of the caller that posted it.
        jobs.push_back([caller = cmd::currentCaller(), job = std::move(job)] {
            const cmd::CallerScope scope(caller);
            job();
        });
    }
    wake.notify_one();
}

void UiWorker::loop() {
    std::unique_lock held(lock);
    for (;;) {
        wake.wait(held, [this] { return stopping || !jobs.empty(); });
        if (jobs.empty()) {
            finished.store(true);
            ui::wakeWaitingUiThread();
            return;
        }
        std::function<void()> job = std::move(jobs.front());
        jobs.pop_front();
        // Released while the job runs, so others can post meanwhile, as can the job itself.
        held.unlock();
        job();
        held.lock();
    }
}

cmd::Result onUiThread(const std::function<cmd::Result()>& command) {
    Job job{&command, cmd::currentCaller(), {}};
    const ui::CallOutcome outcome = ui::runOnUiThread(
        [](void* context) {
            auto* j = static_cast<Job*>(context);
            const cmd::CallerScope scope(j->caller);
            j->result = (*j->command)();
        },
        &job, uiTimeoutMs);
    switch (outcome) {
    case ui::CallOutcome::Done: return job.result;
    case ui::CallOutcome::DialogOpen:
        return cmd::refused(cmd::code::dialogOpen,
                            "The operator has a dialog open: " + ui::operatorDialog() + ". Try again when it is closed.");
    case ui::CallOutcome::TimedOut:
        return cmd::failed(cmd::code::windowsBusy, "The program's windows did not take the call within 5 s.");
    case ui::CallOutcome::NotServing: break;
    }
    return cmd::failed(cmd::code::closing, "The program is closing.");
}

} // namespace sila
