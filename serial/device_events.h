// What a device link tells whoever listens: typed events of the wire, emitted
// on the thread that saw them (the communication thread), to every subscriber
// in the order they subscribed. The link knows nothing of who listens; the
// pump's motion state, the recorder and the interfaces decide what an event
// means for them.
#pragma once

#include "serial/channel.h"

enum class DeviceEventKind {
    HungUp,        // the device's port hung up and was closed
    Reopened,      // the same device is back on its port
    ReplyTimedOut, // the device did not answer a line within its reply time-out
    MotionStarted, // the pump's controller reported the motor's start ("~")
    MotionEnded,   // the pump's controller reported the motor's stop ("|")
    PortReplaced,  // the channel holds another port, or none (Setup's Apply)
};

struct DeviceEvent {
    DeviceEventKind kind;
    ChannelKind device;
};

using DeviceListener = void (*)(const DeviceEvent& event);

// Any thread, before or while events come; a listener stays for the life of
// the process. At most deviceListenerSlots.
inline constexpr int deviceListenerSlots = 8;
void subscribeDeviceEvents(DeviceListener listener);

// The link's side: tells every subscriber now, on the calling thread.
void emitDeviceEvent(const DeviceEvent& event);
