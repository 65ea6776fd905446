// Why a serial device could not be opened, in one line an operator can act on.
#pragma once

#include <array>

namespace port {

inline constexpr int refusalTextSize = 320;
using RefusalText = std::array<char, refusalTextSize>;

// From the errno of the failed open of `path`: "ttyUSB0: no such device",
// "ttyUSB0: permission denied; you are not in the group dialout: sudo adduser
// alice dialout, then log in again", "pts/3: permission denied; you may not
// enter the folder /dev/pts", "ttyUSB0: held by another program:
// minicom (pid 4242)", "ttyS4: not a terminal", or the system's own words.
void explainRefusal(const char* path, int error, RefusalText& text);

} // namespace port
