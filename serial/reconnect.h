// A device that hangs up (a USB adapter pulled out) is closed, and reopened by
// itself only when the same device is back (platform/port/same_device.h); a
// bare device name that another device may get is left closed, and the main
// window tells the operator to choose the port in Setup. Meanwhile the channel
// holds a stand-in on which lines fail as on the dead handle, so the reply
// time-outs come as they would.
#pragma once

#include "serial/channel.h"

// How often a gone device is looked for again.
inline constexpr int reopenIntervalPasses = 10;

// Once a pass, on the communication thread: closes the channel's device when
// it has hung up, and tries every reopenIntervalPasses passes to open it
// again. Both are written to the serial I/O log.
void watchDevice(SerialChannel& channel);

// True while the channel holds the stand-in of a device that hung up: the
// port is not open, whatever its handle says. Any thread.
bool deviceGone(const SerialChannel& channel);

// True while the channel's device is gone and the passes look for it again.
// Communication thread (or a test between passes).
[[nodiscard]] bool reopenPending(const SerialChannel& channel);

// Forgets every gone device (tests).
void resetDeviceWatch();
