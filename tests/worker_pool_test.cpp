// The network interface's worker pool: one thread while idle, more only
// while jobs wait for one, back to one after the load, and what no thread had
// begun is handed back at the stop.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "net/worker_pool.h"

namespace {

// Jobs that hold their thread until released, so the pool's size shows.
struct Gate {
    std::mutex lock;
    std::condition_variable changed;
    int started = 0;
    int finished = 0;
    bool open = false;

    void pass() {
        std::unique_lock held(lock);
        ++started;
        changed.notify_all();
        changed.wait(held, [this] { return open; });
        ++finished;
        changed.notify_all();
    }
    bool waitUntil(const auto& holds) {
        std::unique_lock held(lock);
        return changed.wait_for(held, std::chrono::seconds(10), holds);
    }
    void release() {
        std::lock_guard held(lock);
        open = true;
        changed.notify_all();
    }
};

// The pool's size changes on its own threads and tells nobody: looked at
// until it is as expected.
bool threadsBecome(const WorkerPool<int>& pool, int count) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (pool.threads() != count)
        if (std::chrono::steady_clock::now() > deadline) return false;
        else std::this_thread::yield();
    return true;
}

TEST(WorkerPool, GrowsWhileJobsWaitUpToItsMostAndShrinksToOneWhenIdle) {
    Gate gate;
    WorkerPool<int> pool(3, std::chrono::milliseconds(20));
    pool.start([&gate](int&) { gate.pass(); });
    EXPECT_EQ(pool.threads(), 1) << "one thread before any job";

    for (int job = 0; job < 5; ++job) ASSERT_TRUE(pool.submit(job));
    ASSERT_TRUE(gate.waitUntil([&] { return gate.started == 3; }));
    EXPECT_EQ(pool.threads(), 3) << "never more than the most";

    gate.release();
    ASSERT_TRUE(gate.waitUntil([&] { return gate.finished == 5; })) << "the two that waited ran too";
    EXPECT_TRUE(threadsBecome(pool, 1)) << "the threads beyond the first end once idle";
    (void)pool.stop();
    EXPECT_EQ(pool.threads(), 0);
}

TEST(WorkerPool, AStopLetsTheJobsUnderWayFinishAndHandsBackTheOthers) {
    Gate gate;
    WorkerPool<int> pool(2, std::chrono::seconds(10));
    pool.start([&gate](int&) { gate.pass(); });
    for (int job = 0; job < 4; ++job) ASSERT_TRUE(pool.submit(job));
    ASSERT_TRUE(gate.waitUntil([&] { return gate.started == 2; }));

    std::deque<int> left;
    std::thread stopper([&] { left = pool.stop(); });
    // Taken until the stop has begun; each one taken waits with the others.
    std::deque<int> expected{2, 3};
    for (int job = 4; pool.submit(job); ++job) expected.push_back(job);
    // The stop waits for the two under way; the release lets them end.
    gate.release();
    stopper.join();
    EXPECT_EQ(gate.finished, 2);
    EXPECT_EQ(left, expected);
}

} // namespace
