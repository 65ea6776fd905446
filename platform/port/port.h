// POSIX serial devices: exclusive open, the fixed raw line, reads of what is
// waiting and whole writes.
#pragma once

#include <cstddef>

namespace port {

// A file descriptor; -1 when no port is open.
using Handle = int;
inline constexpr Handle nullHandle = -1;

// Opens a terminal device for reading and writing, for this program only
// (TIOCEXCL against other openers, flock against programs that honour it), and
// applies no line settings. nullHandle when the path is missing, not a
// terminal or held elsewhere; errno then tells why.
Handle openExclusive(const char* path);

// Applies the line: `baud` (left as it is when the system has no such rate),
// 8 data bits, no parity, two stop bits, raw, no flow control, DTR and RTS low,
// then discards what was received before. False when a setting did not take;
// a pseudo-terminal's missing modem lines are not a failure.
bool applyLine(Handle handle, int baud);

// Gives up exclusive use and closes; false when the system refused.
bool close(Handle handle);

// What has arrived, at most `size` bytes, in one read that never waits for
// more; NUL bytes are dropped. Returns how many bytes it put in `buffer`: 0
// when nothing was waiting, the read failed or the device hung up.
std::size_t readWaiting(Handle handle, char* buffer, std::size_t size);

// Writes all of `data`; false when the device refused it or stayed full for
// writeDeadlineMs.
inline constexpr int writeDeadlineMs = 1000;
bool write(Handle handle, const char* data, std::size_t size);

} // namespace port
