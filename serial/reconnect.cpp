#include "serial/reconnect.h"

#include <array>
#include <atomic>
#include <cstdio>
#include <mutex>

#include "events/notices.h"
#include "platform/port/hang_up.h"
#include "serial/device_events.h"
#include "serial/port_access.h"

namespace {

// Communication thread only.
struct GoneDevice {
    int portIndex = -1; // -1: the device is not gone
    port::Handle standIn = port::nullHandle;
    int passesToNextTry = 0;
    bool left = false;  // not looked for: the operator chooses in Setup
};
std::array<GoneDevice, 2> goneDevices{};
// What the others may read of it.

std::size_t slotOf(const SerialChannel& channel) { return channel.kind == ChannelKind::Pump ? 0 : 1; }
GoneDevice& goneDeviceOf(const SerialChannel& channel) { return goneDevices[slotOf(channel)]; }

// In the serial I/O log, and to the link's subscribers (the run record).
void tellAboutPort(const SerialChannel& channel, int index, DeviceEventKind kind, const char* what) {
    std::array<char, 128> text{};
    std::snprintf(text.data(), text.size(), "%s %s", portNames[static_cast<std::size_t>(index)].data(), what);
    emitDeviceEvent({kind, channel.kind, text.data()});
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
        channel.hungUp.store(true);
    }
    // Closed, so an adapter that comes back gets its old name (ttyUSB0) again.
    closePort(dead);
    if (reopensByItself(index)) {
        tellAboutPort(channel, index, DeviceEventKind::HungUp, "hung up: port closed; it is opened again when it comes back");
        return;
    }
    // The record stays filled, so that later passes go to reopenIfBack, which clears it once Setup
    // has given the channel another port.
    gone.left = true;
    tellAboutPort(channel, index, DeviceEventKind::HungUp, "hung up: port closed; not opened again by itself, as another device may get its name");
    notify(Notice::PortLeftClosed, channel.kind == ChannelKind::Pump ? 1 : 2);
}

void reopenIfBack(SerialChannel& channel, GoneDevice& gone) {
    // Setup chose another port, or none, meanwhile: nothing is gone any more.
    if (channel.portIndex.load() != gone.portIndex || channel.handle.load() != gone.standIn) {
        gone = GoneDevice{};
        channel.hungUp.store(false);
        return;
    }
    // The count starts at 10 on the hang-up, so nine passes only count down and the tenth looks
    // for the device; after that every tenth does.
    if (gone.left || --gone.passesToNextTry > 0) return;
    gone.passesToNextTry = reopenIntervalPasses;
    port::Handle fresh = port::nullHandle;
    const port::Comeback comeback = reopenSameDevice(gone.portIndex, fresh);
    if (comeback == port::Comeback::Never) gone.left = true;
    if (comeback != port::Comeback::Back) return;
    bool placed = false;
    {
        std::lock_guard guard(channel.portLock);
        // Tested again under the lock, since the reopening ran without it and Setup may have
        // changed the port meanwhile.
        if (channel.portIndex.load() == gone.portIndex && channel.handle.load() == gone.standIn) {
            channel.handle.store(fresh);
            placed = true;
        }
        channel.hungUp.store(false);
    }
    // The channel never got the fresh handle, so it has to be closed here or it would stay open
    // with no owner.
    if (!placed) {
        closePort(fresh);
        gone = GoneDevice{};
        return;
    }
    closePort(gone.standIn);
    // Copied first, because clearing the record sets its portIndex to -1.
    const int index = gone.portIndex;
    gone = GoneDevice{};
    tellAboutPort(channel, index, DeviceEventKind::Reopened, "is back: port opened again");
}

} // namespace

void watchDevice(SerialChannel& channel) {
    GoneDevice& gone = goneDeviceOf(channel);
    if (gone.portIndex >= 0) reopenIfBack(channel, gone);
    else closeIfHungUp(channel, gone);
}

bool deviceGone(const SerialChannel& channel) { return channel.hungUp.load(); }

bool reopenPending(const SerialChannel& channel) {
    const GoneDevice& gone = goneDeviceOf(channel);
    return gone.portIndex >= 0 && !gone.left;
}

void resetDeviceWatch() {
    goneDevices.fill(GoneDevice{});
    for (ChannelKind kind : {ChannelKind::Pump, ChannelKind::Valve})
        if (SerialChannel* channel = link(kind)) channel->hungUp.store(false);
}
