/*
 * Keeps an append-only table of callbacks and calls them in slot order on the emitting thread,
 * using atomics instead of a lock.
 */
#include "serial/device_events.h"

#include <array>
#include <atomic>
#include <cstdio>
#include <cstdlib>

namespace {

std::array<std::atomic<DeviceListener>, deviceListenerSlots> listeners{};
std::atomic<int> listenerCount{0};

} // namespace

void subscribeDeviceEvents(DeviceListener listener) {
    // Claiming the slot atomically keeps two threads subscribing at once from sharing one.
    const int slot = listenerCount.fetch_add(1);
    if (slot >= deviceListenerSlots) {
        // A fixed table: more subscribers is a fault of the program itself.
        std::fputs("dosel: too many device event subscribers\n", stderr);
        std::abort();
    }
    listeners[static_cast<std::size_t>(slot)].store(listener);
}

void emitDeviceEvent(const DeviceEvent& event) {
    // The count rises before the slot is filled, so a slot below it can still be null and is
    // skipped; a ninth subscriber makes it 9 just before the abort, hence the cap at 8.
    const int count = std::min(listenerCount.load(), deviceListenerSlots);
    for (int i = 0; i < count; ++i)
        if (DeviceListener listener = listeners[static_cast<std::size_t>(i)].load()) listener(event);
}
