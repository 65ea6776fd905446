// How a port list knows that a port leads to the simulator: beside each link
// it makes (ports/COM49), dosel-sim writes a marker (ports/.COM49.simulator)
// with what it simulates, its process id and the pseudo-terminal the link
// leads to, and removes both when it ends. A port is the simulator's only
// while all three still hold, so a stale link left by a killed simulator, or
// a pseudo-terminal handed to another program since, is not named so.
#pragma once

#include <string_view>

#include "platform/port/device_info.h"
#include "platform/port/device_path.h"

namespace port {

// The marker's path beside `linkPath`.
void simulatorMarkerPath(const char* linkPath, DevicePath& marker);

// The marker's text: "simulated pump\n<pid>\n/dev/pts/3\n".
void simulatorMarkerText(std::string_view kind, long pid, const char* device, DeviceText& text);

// "simulated pump" when the marker beside `linkPath` names the device the
// link leads to now and its simulator runs; false otherwise.
bool simulatedDevice(const char* linkPath, DeviceText& kind);

} // namespace port
