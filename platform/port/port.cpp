/*
 * Claims a terminal device, sets it to a fixed raw line and moves bytes without open-ended waits.
 * The descriptor from openExclusive goes to applyLine before any traffic, because opening changes
 * no line settings, and ends in close. It is non-blocking, so readWaiting polls once and write
 * does its own waiting against a deadline. Nothing is kept between calls but the descriptor
 * itself.
 */
#include "platform/port/port.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace port {

namespace {

using SteadyClock = std::chrono::steady_clock;

struct BaudEntry {
    int baud;
    speed_t speed;
};
constexpr BaudEntry baudTable[] = {
    {50, B50},         {75, B75},         {110, B110},       {134, B134},       {150, B150},
    {200, B200},       {300, B300},       {600, B600},       {1200, B1200},     {1800, B1800},
    {2400, B2400},     {4800, B4800},     {9600, B9600},     {19200, B19200},   {38400, B38400},
    {57600, B57600},   {115200, B115200}, {230400, B230400}, {460800, B460800}, {921600, B921600},
};

// Exact matches only: 9600 gives B9600, while 9601 gives false and leaves `speed` untouched.
bool speedFor(int baud, speed_t& speed) {
    for (const BaudEntry& e : baudTable) {
        if (e.baud == baud) {
            speed = e.speed;
            return true;
        }
    }
    return false;
}

// The time left, split for ppoll: 250 ms become {0, 250000000}. A deadline that has passed gives
// {0, 0}, which write takes as time up.
timespec untilDeadline(SteadyClock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::nanoseconds>(deadline - SteadyClock::now()).count();
    if (left <= 0) return {0, 0};
    return {static_cast<time_t>(left / 1000000000), static_cast<long>(left % 1000000000)};
}

} // namespace

Handle openExclusive(const char* path) {
    const int fd = ::open(path, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return nullHandle;
    int why = 0;
    int exclusiveBefore = 0; // set by another opener (root gets past it)
    if (!isatty(fd)) {
        why = ENOTTY;
    } else {
        // Asked before our own TIOCEXCL, after which the mark would be set in either case.
        ioctl(fd, TIOCGEXCL, &exclusiveBefore);
        if (ioctl(fd, TIOCEXCL) != 0) why = errno;
        else if (flock(fd, LOCK_EX | LOCK_NB) != 0) why = errno == EWOULDBLOCK ? EBUSY : errno;
    }
    if (why != 0) {
        // Our TIOCEXCL outlives this descriptor when someone else keeps the
        // device open; the holder's own stays.
        if (exclusiveBefore == 0) ioctl(fd, TIOCNXCL);
        ::close(fd);
        // Set last, since the ioctl and the close above may overwrite errno.
        errno = why;
        return nullHandle;
    }
    return fd;
}

// Only a failed tcgetattr ends this early, as there is no line to start from; after other failures
// the remaining steps still run and the result is false.
bool applyLine(Handle handle, int baud) {
    bool ok = true;
    termios line{};
    if (tcgetattr(handle, &line) != 0) return false;
    cfmakeraw(&line);
    // CSIZE is a mask of several bits, so it is cleared before CS8 is set. Without HUPCL, closing
    // the port does not drop the modem lines.
    line.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | HUPCL | CRTSCTS);
    line.c_cflag |= CS8 | CSTOPB | CLOCAL | CREAD;
    line.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY | INPCK);
    line.c_iflag |= IGNBRK | IGNPAR;
    line.c_cc[VMIN] = 0;
    line.c_cc[VTIME] = 0;
    if (speed_t speed{}; speedFor(baud, speed)) {
        cfsetispeed(&line, speed);
        cfsetospeed(&line, speed);
    } else {
        ok = false;
    }
    if (tcsetattr(handle, TCSANOW, &line) != 0) ok = false;

    // A pseudo-terminal has no modem lines.
    int lines = TIOCM_DTR | TIOCM_RTS;
    if (ioctl(handle, TIOCMBIC, &lines) != 0 && errno != ENOTTY && errno != EINVAL) ok = false;

    if (tcflush(handle, TCIFLUSH) != 0) ok = false;
    return ok;
}

bool close(Handle handle) {
    if (handle == nullHandle) return false;
    ioctl(handle, TIOCNXCL);
    return ::close(handle) == 0;
}

std::size_t readWaiting(Handle handle, char* buffer, std::size_t size) {
    if (handle == nullHandle || size == 0) return 0;
    // Asked first, so a descriptor opened for blocking reads cannot block.
    pollfd wanted{handle, POLLIN, 0};
    if (poll(&wanted, 1, 0) != 1 || (wanted.revents & POLLIN) == 0) return 0;
    ssize_t got = 0;
    do {
        got = ::read(handle, buffer, size);
    } while (got < 0 && errno == EINTR);
    if (got <= 0) return 0;
    // The bytes kept move to the front: 'A', NUL, 'B' leaves "AB" and returns 2. A read of nothing
    // but NULs returns 0 as well.
    const auto end = std::remove(buffer, buffer + got, '\0');
    return static_cast<std::size_t>(end - buffer);
}

bool write(Handle handle, const char* data, std::size_t size) {
    if (handle == nullHandle) return false;
    // One deadline for the whole call; a partial write does not restart it.
    const auto deadline = SteadyClock::now() + std::chrono::milliseconds(writeDeadlineMs);
    while (size > 0) {
        const ssize_t put = ::write(handle, data, size);
        if (put > 0) {
            data += put;
            size -= static_cast<std::size_t>(put);
            continue;
        }
        if (put < 0 && errno == EINTR) continue;
        if (put < 0 && errno != EAGAIN) return false;
        pollfd wanted{handle, POLLOUT, 0};
        const timespec left = untilDeadline(deadline);
        if (left.tv_sec == 0 && left.tv_nsec == 0) return false;
        // After a timeout or a signal the loop tries the write again, and the time left is worked
        // out anew, so signals cannot stretch the wait.
        if (ppoll(&wanted, 1, &left, nullptr) < 0 && errno != EINTR) return false;
        if ((wanted.revents & (POLLERR | POLLHUP | POLLNVAL)) != 0) return false;
    }
    return true;
}

} // namespace port
