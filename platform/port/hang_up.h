// Whether a serial device has gone: an unplugged USB adapter, the far side of
// a pseudo-terminal closed.
#pragma once

#include "platform/port/port.h"

namespace port {

// True when the device reports a hang-up or an error; at once, without
// reading or waiting.
bool hungUp(Handle handle);

// A handle that stands in for a device that has gone, as its dead handle
// would: writes fail at once, reads bring nothing, and it never hangs up.
// Closed with close() like a port. nullHandle when none can be made.
Handle openStandIn();

} // namespace port
