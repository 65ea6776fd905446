// What a device link tells whoever listens: typed events of the wire, emitted
// on the thread that saw them (the communication thread), to every subscriber
// in the order they subscribed. The link knows nothing of who listens; the
// pump's motion state, the recorder and the interfaces decide what an event
// means for them.
#pragma once

#include <string_view>

// Which link an event is of.
enum class ChannelKind { Pump, Valve };

enum class DeviceEventKind {
    HungUp,        // the device's port hung up and was closed; text: what the log says
    Reopened,      // the same device is back on its port; text: what the log says
    ReplyTimedOut, // the device did not answer a line within its reply time-out
    MotionStarted, // the pump's controller reported the motor's start ("~")
    MotionEnded,   // the pump's controller reported the motor's stop ("|")
    PortReplaced,  // the channel holds another port, or none (Setup's Apply)
    LineReceived,  // text: a complete line from the device, without its end
    LineSent,      // text: a line written to the device, without its end
    WriteFailed,   // text: the line and why it did not reach the device
    RingOverflow,  // the send ring wrapped: its waiting lines are gone
};

struct DeviceEvent {
    DeviceEventKind kind;
    ChannelKind device;
    std::string_view text{}; // valid for the call only
};

using DeviceListener = void (*)(const DeviceEvent& event);

// Any thread, before or while events come; a listener stays for the life of
// the process. At most deviceListenerSlots.
inline constexpr int deviceListenerSlots = 8;
void subscribeDeviceEvents(DeviceListener listener);

// The link's side: tells every subscriber now, on the calling thread.
void emitDeviceEvent(const DeviceEvent& event);
