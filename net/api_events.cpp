/*
 * Numbers events, keeps the newest in a ring and runs a thread that publishes status changes.
 * publish stores an entry and wakes the waiting listeners; each of them calls takeAfter with its
 * own last number, so a slow one does not hold up the others. The status thread has a separate
 * lock and lets go of it before it calls publish.
 */
#include "net/api_events.h"

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "net/api_status.h"
#include "net/api_runs.h"
#include "net/run_event_json.h"

namespace api_events {

namespace {

constexpr std::uint64_t ringSize = 256;

std::mutex lock;
std::condition_variable published;
std::array<std::string, ringSize> ring;
std::uint64_t count = 0; // entries published; entry n lives in ring[n % ringSize]

std::atomic<bool> serving{false};
std::thread watcher;
std::mutex watchLock; // the two below
std::condition_variable watchWakes;
bool watching = false;
int listeners = 0;

} // namespace

void publish(const std::string& kind, const std::string& json) {
    {
        std::lock_guard guard(lock);
        // Counted before storing, so the first entry is number 1 and a listener that starts from 0
        // gets everything still kept.
        ++count;
        // The empty line ends the event for the reader, so json must hold no line break of its
        // own.
        ring[count % ringSize] = "id: " + std::to_string(count) + "\nevent: " + kind + "\ndata: " + json + "\n\n";
    }
    published.notify_all();
}

void setServing(bool on) { serving.store(on); }

void publishRunEvent(const RunEvent& event, const std::vector<std::string>& cells) {
    api_runs::note(event);
    // The run's own state is noted in any case; only the stream entry depends on serving.
    if (serving.load()) publish("run", runEventJson(cells, event.run));
}

std::string takeAfter(std::uint64_t& seen, int timeoutMs) {
    std::unique_lock guard(lock);
    published.wait_for(guard, std::chrono::milliseconds(timeoutMs), [&seen] { return count > seen; });
    // At most the newest 255 entries are returned. With count 1000 and seen 10, seen jumps to 745
    // and entries 746 to 1000 follow. After a time-out with nothing new the text is empty.
    if (count - seen > ringSize - 1) seen = count - (ringSize - 1);
    std::string out;
    for (; seen < count; ++seen) out += ring[(seen + 1) % ringSize];
    return out;
}

std::uint64_t newest() {
    std::lock_guard guard(lock);
    return count;
}

void startStatusWatch() {
    std::lock_guard guard(watchLock);
    if (watching) return;
    watching = true;
    watcher = std::thread([] {
        // Kept across a pause: a change while nobody listened is published
        // when somebody does, and nothing else is.
        std::string last;
        std::unique_lock wait(watchLock);
        while (true) {
            watchWakes.wait(wait, [] { return !watching || listeners > 0; });
            if (!watching) return;
            // Released while the status is read and published, so streams can open and close
            // meanwhile.
            wait.unlock();
            std::string now = apiStatusJson();
            if (now != last) {
                publish("status", now);
                last = std::move(now);
            }
            wait.lock();
            // A wait and not a sleep, so stopStatusWatch can cut the pause short.
            watchWakes.wait_for(wait, std::chrono::milliseconds(50), [] { return !watching; });
        }
    });
}

void stopStatusWatch() {
    {
        std::lock_guard guard(watchLock);
        if (!watching) return;
        watching = false;
    }
    watchWakes.notify_all();
    // Joined after watchLock is released: the thread needs that lock to see that watching is false
    // and would otherwise hang here.
    watcher.join();
}

void listenerJoined() {
    {
        std::lock_guard guard(watchLock);
        ++listeners;
    }
    watchWakes.notify_all();
}

void listenerLeft() {
    // No wake-up is needed: the thread looks at the number of listeners on its next round.
    std::lock_guard guard(watchLock);
    --listeners;
}

} // namespace api_events
