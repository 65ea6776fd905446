#include "platform/port/hang_up.h"

#include <array>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace port {

namespace {

// The read end of a pipe whose write end stays open and unused: it never has
// anything to read and never hangs up, and writing to it fails at once.
int standInPipe() {
    static const int readEnd = [] {
        std::array<int, 2> ends{-1, -1};
        return pipe2(ends.data(), O_NONBLOCK | O_CLOEXEC) == 0 ? ends[0] : -1;
    }();
    return readEnd;
}

} // namespace

bool hungUp(Handle handle) {
    if (handle == nullHandle) return false;
    pollfd wanted{handle, 0, 0};
    return poll(&wanted, 1, 0) > 0 && (wanted.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
}

Handle openStandIn() {
    const int pipe = standInPipe();
    return pipe < 0 ? nullHandle : fcntl(pipe, F_DUPFD_CLOEXEC, 0);
}

} // namespace port
