// Which device a port led to when it was opened, so that a device that hung
// up is opened again by itself only when it is the same one: the kernel gives
// a freed name (ttyUSB0, pts/3) to whatever comes next, and a line meant for
// the pump must never reach another device.
#pragma once

#include <ctime>
#include <sys/types.h>

#include "platform/port/device_info.h"
#include "platform/port/device_path.h"

namespace port {

struct OpenedDevice {
    bool linked = false;      // ports/COMn was a symbolic link
    ino_t linkInode = 0;      // ... this one, changed last at linkChanged,
    timespec linkChanged{};
    DevicePath linkTarget{};  // ... with this target
    DeviceText serial{};      // a USB adapter's serial number; empty: none
    DeviceText byId{};        // its /dev/serial/by-id name; empty: none
};

// Notes what port `index` led to, `opened` being the path just opened.
void noteOpenedDevice(int index, const char* opened, OpenedDevice& noted);

enum class Comeback {
    NotYet, // not back, or something else has the name now: asked again later
    Back,   // the same device, at `path`
    Never,  // nothing tells it from another device: the operator chooses in Setup
};

// False when nothing would tell the device from another one behind its name.
[[nodiscard]] bool recognisable(const OpenedDevice& noted);

// Whether the device noted for port `index` is back: a ports/ link made anew
// since it was opened (the one who made it points it at the device), or a USB
// adapter with the same serial number, found by its by-id name or behind the
// port's path. A bare device name without a serial number is Never.
[[nodiscard]] Comeback findSameDevice(int index, const OpenedDevice& noted, DevicePath& path);

} // namespace port
