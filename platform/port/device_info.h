// What stands behind a serial device: its /dev name, its /dev/serial/by-id
// name and, for a USB adapter, the maker, product and serial number that sysfs
// reads from the adapter.
#pragma once

#include <array>

namespace port {

inline constexpr int deviceTextSize = 128;
using DeviceText = std::array<char, deviceTextSize>;

struct DeviceInfo {
    bool exists = false;  // the path leads to something
    DeviceText name{};    // below /dev: "ttyUSB0", "pts/3"; else the last part of the path
    DeviceText byId{};    // "usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0", or empty
    DeviceText maker{};   // USB only, else empty
    DeviceText product{};
    DeviceText serial{};
};

// Describes the device that `path` names (links followed).
void describeDevice(const char* path, DeviceInfo& info);

// The folder that stands for "/" when looking for devices: "" on a real
// system, a fake tree with dev/ and sys/ in tests. Not thread-safe: set it
// before any port is looked up.
void setSystemRoot(const char* root);
const char* systemRoot();

} // namespace port
