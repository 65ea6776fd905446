// Which device stands behind "COM1".."COM50": an entry ports/COMn in the start
// directory (a link to /dev/serial/by-id/..., to a simulator's
// pseudo-terminal, or a device node), else a fixed default table.
#pragma once

#include <array>

namespace port {

inline constexpr int portCount = 50;
inline constexpr int devicePathSize = 256;
using DevicePath = std::array<char, devicePathSize>;

// The default device of port `index` (0..49), or nullptr: COM1-COM8 are
// /dev/ttyS0-7, COM9-COM24 /dev/ttyUSB0-15, COM25-COM40 /dev/ttyACM0-15,
// COM41-COM50 have none (below port::systemRoot()).
const char* defaultDevice(int index, DevicePath& path);

// The path to open for port `index`; false when there is none.
bool devicePath(int index, DevicePath& path);

// The entry ports/COMn of port `index` in the start directory, whether or not
// it exists.
void portEntryPath(int index, DevicePath& path);

// The text of a port list entry: the name and what stands behind it, as in
// "COM9 (ttyUSB0, FTDI FT232R USB UART, A50285BI,
// usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0)" or "COM49 (pts/3)";
// "COM45" without any device.
inline constexpr int displayNameSize = 512;
void displayName(int index, std::array<char, displayNameSize>& name);

} // namespace port
