// POSIX serial devices: exclusive open, the fixed raw line, a polled one-byte
// read and whole writes.
#pragma once

#include <cstddef>

namespace port {

// A file descriptor; -1 when no port is open.
using Handle = int;
inline constexpr Handle nullHandle = -1;

// How long a read waits for a byte.
// Just under a millisecond: a pass reads both ports to an empty read, and the
// two waits are most of what a pass costs beyond its 50 ms sleep.
inline constexpr int readDeadlineUs = 800;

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

// One byte, waiting at most about readDeadlineUs. False when none came, the
// read failed or the device hung up (the deadline is then slept out, so a
// caller that loops does not spin). NUL bytes are dropped.
bool readByte(Handle handle, char& byte);

// Writes all of `data`; false when the device refused it or stayed full for
// writeDeadlineMs.
inline constexpr int writeDeadlineMs = 1000;
bool write(Handle handle, const char* data, std::size_t size);

} // namespace port
