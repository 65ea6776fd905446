#include "sila/device_watch.h"

#include "core/communication_cycle.h"

namespace sila {

namespace {

std::atomic<unsigned> looks{0};
std::atomic<DeviceWatch::LookHook> lookHook{nullptr};

// On the communication thread: wakes the watch, nothing more.
void passEnded() { DeviceWatch::poke(); }

} // namespace

void DeviceWatch::poke() {
    looks.fetch_add(1);
    looks.notify_one();
}

void DeviceWatch::setLookHook(LookHook hook) { lookHook.store(hook); }

void DeviceWatch::start() {
    stopping.store(false);
    thread = std::thread([this] { loop(); });
    setPassObserver(passEnded);
}

void DeviceWatch::stop() {
    setPassObserver(nullptr);
    stopping.store(true);
    poke();
    if (thread.joinable()) thread.join();
    std::lock_guard held(lock);
    tasks.clear();
    added.clear();
}

void DeviceWatch::add(std::function<bool()> task) {
    {
        std::lock_guard held(lock);
        added.push_back(std::move(task));
    }
    poke();
}

void DeviceWatch::loop() {
    for (;;) {
        if (const LookHook hook = lookHook.load()) hook(stopping);
        // Read before looking: a pass that ends while the tasks run is seen.
        // Read before asking whether to stop, too: a stop asked after this
        // read pokes after it and so ends the wait below. Asked the other way
        // round, a stop between the two is missed and the wait never ends.
        const unsigned seen = looks.load();
        if (stopping.load()) return;
        {
            std::lock_guard held(lock);
            for (auto& task : added) tasks.push_back(std::move(task));
            added.clear();
        }
        std::erase_if(tasks, [](const std::function<bool()>& task) { return !task(); });
        looks.wait(seen);
    }
}

} // namespace sila
