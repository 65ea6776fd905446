#include "serial/reconnect.h"

#include <array>
#include <cstdio>
#include <mutex>

#include "platform/port/hang_up.h"
#include "serial/port_access.h"

namespace {

// Communication thread only.
struct GoneDevice {
    int portIndex = -1; // -1: the device is not gone
    port::Handle standIn = port::nullHandle;
    int passesToNextTry = 0;
};
std::array<GoneDevice, 2> goneDevices{};

GoneDevice& goneDeviceOf(const SerialChannel& channel) {
    return goneDevices[channel.kind == ChannelKind::Pump ? 0 : 1];
}

void logAboutPort(const SerialChannel& channel, int index, const char* what) {
    std::array<char, 96> text{};
    std::snprintf(text.data(), text.size(), "%s %s", portNames[static_cast<std::size_t>(index)].data(), what);
    logChannelEvent(channel, text.data());
}

void closeIfHungUp(SerialChannel& channel, GoneDevice& gone) {
    const int index = channel.portIndex.load();
    if (index < 0 || index >= port::portCount) return;
    port::Handle dead = port::nullHandle;
    {
        std::lock_guard guard(channel.portLock);
        const port::Handle handle = channel.handle.load();
        if (!port::hungUp(handle)) return;
        const port::Handle standIn = port::openStandIn();
        if (standIn == port::nullHandle) return;
        dead = channel.handle.exchange(standIn);
        gone = GoneDevice{index, standIn, reopenIntervalPasses};
    }
    // Closed, so an adapter that comes back gets its old name (ttyUSB0) again.
    closePort(dead);
    logAboutPort(channel, index, "hung up: port closed; it is opened again when it comes back");
}

void reopenIfBack(SerialChannel& channel, GoneDevice& gone) {
    // Setup chose another port, or none, meanwhile: nothing is gone any more.
    if (channel.portIndex.load() != gone.portIndex || channel.handle.load() != gone.standIn) {
        gone = GoneDevice{};
        return;
    }
    if (--gone.passesToNextTry > 0) return;
    gone.passesToNextTry = reopenIntervalPasses;
    const port::Handle fresh = openPort(gone.portIndex, deviceBaudIndex);
    if (fresh == port::nullHandle) return;
    bool placed = false;
    {
        std::lock_guard guard(channel.portLock);
        if (channel.portIndex.load() == gone.portIndex && channel.handle.load() == gone.standIn) {
            channel.handle.store(fresh);
            placed = true;
        }
    }
    if (!placed) {
        closePort(fresh);
        gone = GoneDevice{};
        return;
    }
    closePort(gone.standIn);
    const int index = gone.portIndex;
    gone = GoneDevice{};
    logAboutPort(channel, index, "is back: port opened again");
}

} // namespace

void watchDevice(SerialChannel& channel) {
    GoneDevice& gone = goneDeviceOf(channel);
    if (gone.portIndex >= 0) reopenIfBack(channel, gone);
    else closeIfHungUp(channel, gone);
}

void resetDeviceWatch() { goneDevices.fill(GoneDevice{}); }
