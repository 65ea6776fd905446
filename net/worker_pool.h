// Threads that serve queued jobs, as many as the load asks for: one waits
// from the start, another starts when a job comes and every thread is busy
// (up to the most allowed), and a thread beyond the first that found nothing
// to do for the linger time ends. An idle pool is one sleeping thread.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <list>
#include <mutex>
#include <thread>
#include <utility>

template <typename Job>
class WorkerPool {
  public:
    using Serve = std::function<void(Job&)>;

    WorkerPool(int most, std::chrono::milliseconds linger) : most_(most < 1 ? 1 : most), linger_(linger) {}
    ~WorkerPool() { (void)stop(); }
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    // `serve` runs on a worker for each job; `onThreadStart` first on each thread.
    void start(Serve serve, std::function<void()> onThreadStart = {}) {
        std::lock_guard held(lock_);
        serve_ = std::move(serve);
        onThreadStart_ = std::move(onThreadStart);
        stopping_ = false;
        startThread();
    }

    // False once stop() began: the job is not taken.
    [[nodiscard]] bool submit(Job job) {
        std::list<std::thread> ended;
        {
            std::lock_guard held(lock_);
            if (stopping_) return false;
            queue_.push_back(std::move(job));
            // Idle threads already woken for earlier jobs are not idle for this one.
            if (queue_.size() > static_cast<std::size_t>(idle_) && alive_ < most_) startThread();
            else queued_.notify_one();
            ended.swap(ended_);
        }
        for (std::thread& thread : ended) thread.join();
        return true;
    }

    // Lets every thread finish the job it runs and ends them; the jobs that
    // none had begun are handed back.
    [[nodiscard]] std::deque<Job> stop() {
        std::deque<Job> left;
        std::list<std::thread> threads;
        {
            std::unique_lock held(lock_);
            stopping_ = true;
            left.swap(queue_);
            queued_.notify_all();
            allEnded_.wait(held, [this] { return alive_ == 0; });
            threads.swap(threads_);
            threads.splice(threads.end(), ended_);
        }
        for (std::thread& thread : threads) thread.join();
        return left;
    }

    // Threads running now, busy or idle.
    [[nodiscard]] int threads() const {
        std::lock_guard held(lock_);
        return alive_;
    }

  private:
    // `lock_` held.
    void startThread() {
        ++alive_;
        threads_.emplace_back();
        const auto self = std::prev(threads_.end());
        *self = std::thread([this, self] { work(self); });
    }

    void work(std::list<std::thread>::iterator self) {
        if (onThreadStart_) onThreadStart_();
        std::unique_lock held(lock_);
        for (;;) {
            if (!queue_.empty()) {
                Job job = std::move(queue_.front());
                queue_.pop_front();
                held.unlock();
                serve_(job);
                held.lock();
                continue;
            }
            if (stopping_) break;
            ++idle_;
            // The last thread waits without a limit: an idle pool never wakes.
            const bool timedOut = alive_ > 1
                                      ? !queued_.wait_for(held, linger_, [this] { return stopping_ || !queue_.empty(); })
                                      : (queued_.wait(held, [this] { return stopping_ || !queue_.empty(); }), false);
            --idle_;
            if (timedOut && alive_ > 1) {
                // Joined by the next submit or by stop().
                ended_.splice(ended_.end(), threads_, self);
                break;
            }
        }
        if (--alive_ == 0) allEnded_.notify_all();
    }

    const int most_;
    const std::chrono::milliseconds linger_;
    Serve serve_;
    std::function<void()> onThreadStart_;

    mutable std::mutex lock_;
    std::condition_variable queued_;
    std::condition_variable allEnded_;
    std::deque<Job> queue_;
    std::list<std::thread> threads_; // the running threads
    std::list<std::thread> ended_;   // threads that ended for want of work, to be joined
    int alive_ = 0;
    int idle_ = 0;
    bool stopping_ = false;
};
