// The serial ports by index 0..49 ("COM1".."COM50") with the fixed line of
// both devices, and the only way the system reaches them.
#pragma once

#include <array>

#include "platform/port/device_path.h"
#include "platform/port/port.h"
#include "platform/port/refusal.h"
#include "platform/port/same_device.h"

inline constexpr int portNameSize = 16;
using PortName = std::array<char, portNameSize>;

namespace detail {
constexpr std::array<PortName, port::portCount> makePortNames() {
    std::array<PortName, port::portCount> names{};
    for (int i = 0; i < port::portCount; ++i) {
        PortName& n = names[static_cast<std::size_t>(i)];
        const int number = i + 1;
        n[0] = 'C';
        n[1] = 'O';
        n[2] = 'M';
        std::size_t at = 3;
        if (number >= 10) n[at++] = static_cast<char>('0' + number / 10);
        n[at] = static_cast<char>('0' + number % 10);
    }
    return names;
}
} // namespace detail

inline constexpr std::array<PortName, port::portCount> portNames = detail::makePortNames();

inline constexpr int baudRateCount = 15;
inline constexpr std::array<int, baudRateCount> baudRates{110,   300,   600,   1200,  2400,   4800,   9600,  14400,
                                                          19200, 38400, 56000, 57600, 115200, 128000, 256000};
// Every port the system opens runs at 9600 baud.
inline constexpr int deviceBaudIndex = 6;

// Opens the port with the fixed line; null when the index or baud index is out
// of range (then nothing is touched), or the device is missing, not a
// terminal, or held elsewhere; errno then tells why.
port::Handle openPort(int index, int baudIndex);
// After port `index` hung up: opens it again when the device it led to is
// back (`fresh` then holds it), never another device behind the same name.
[[nodiscard]] port::Comeback reopenSameDevice(int index, port::Handle& fresh);
// False when port `index` led to a bare device name that another device may
// get after a hang-up (nothing tells the two apart).
[[nodiscard]] bool reopensByItself(int index);
// Why port `index` (0..49) did not open, from the errno its openPort left.
void explainPortRefusal(int index, int error, port::RefusalText& text);
// Null when closed (or given null), else the handle the system refused to close.
port::Handle closePort(port::Handle handle);
// One byte in one write; false for a null handle or a failed write.
bool writeByte(port::Handle handle, unsigned char byte);
// What has arrived, at most `size` bytes, without waiting for more; NUL bytes
// never come through. How many bytes were put in `buffer`.
std::size_t readWaiting(port::Handle handle, char* buffer, std::size_t size);
// The whole line, its carriage return included.
bool writeLine(port::Handle handle, const char* line, int length);
