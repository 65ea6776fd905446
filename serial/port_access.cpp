#include "serial/port_access.h"

#include <cerrno>
#include <cstdio>
#include <mutex>

namespace {

// What each port led to when it was opened last. Opened on the UI thread
// (start, Setup) and again on the communication thread (a device back).
std::mutex openedDevicesLock;
std::array<port::OpenedDevice, port::portCount> openedDevices{};

port::Handle openAt(int index, const char* path, int baudIndex) {
    // Noted before the open: a link made anew meanwhile is new at the next hang-up.
    port::OpenedDevice noted{};
    port::noteOpenedDevice(index, path, noted);
    const port::Handle handle = port::openExclusive(path);
    if (handle == port::nullHandle) return port::nullHandle;
    // Like the original settings calls, a setting that does not take leaves the
    // port in use with what it has.
    port::applyLine(handle, baudRates[static_cast<std::size_t>(baudIndex)]);
    // Reached only after a successful open, so a failed attempt keeps the earlier note for the
    // next reopenSameDevice. The lock covers just the copy, so a reader on the other thread never
    // waits for the open itself.
    const std::lock_guard guard(openedDevicesLock);
    openedDevices[static_cast<std::size_t>(index)] = noted;
    return handle;
}

// Returns a copy, so callers work on it with the lock already released.
port::OpenedDevice openedDevice(int index) {
    const std::lock_guard guard(openedDevicesLock);
    return openedDevices[static_cast<std::size_t>(index)];
}

} // namespace

port::Handle openPort(int index, int baudIndex) {
    if (index < 0 || index >= port::portCount || baudIndex < 0 || baudIndex >= baudRateCount) return port::nullHandle;
    port::DevicePath path{};
    if (!port::devicePath(index, path)) {
        errno = ENOENT;
        return port::nullHandle;
    }
    return openAt(index, path.data(), baudIndex);
}

bool reopensByItself(int index) { return index >= 0 && index < port::portCount && port::recognisable(openedDevice(index)); }

port::Comeback reopenSameDevice(int index, port::Handle& fresh) {
    fresh = port::nullHandle;
    if (index < 0 || index >= port::portCount) return port::Comeback::Never;
    const port::OpenedDevice noted = openedDevice(index);
    port::DevicePath path{};
    const port::Comeback comeback = port::findSameDevice(index, noted, path);
    if (comeback != port::Comeback::Back) return comeback;
    fresh = openAt(index, path.data(), deviceBaudIndex);
    // A device that was found but did not open counts as NotYet rather than Never, so the caller
    // can try again later.
    return fresh != port::nullHandle ? port::Comeback::Back : port::Comeback::NotYet;
}

port::Handle closePort(port::Handle handle) {
    if (handle == port::nullHandle) return port::nullHandle;
    return port::close(handle) ? port::nullHandle : handle;
}

bool writeByte(port::Handle handle, unsigned char byte) {
    const char c = static_cast<char>(byte);
    return port::write(handle, &c, 1);
}

std::size_t readWaiting(port::Handle handle, char* buffer, std::size_t size) {
    return port::readWaiting(handle, buffer, size);
}

bool writeLine(port::Handle handle, const char* line, int length) {
    // The length is checked before the cast: -1 would turn into a huge unsigned count.
    return length > 0 && port::write(handle, line, static_cast<std::size_t>(length));
}

void explainPortRefusal(int index, int error, port::RefusalText& text) {
    port::DevicePath path{};
    if (!port::devicePath(index, path)) {
        // Index 0 gives "COM1: no device; link one as ports/COM1".
        std::snprintf(text.data(), text.size(), "%s: no device; link one as ports/%s",
                      portNames[static_cast<std::size_t>(index)].data(), portNames[static_cast<std::size_t>(index)].data());
        return;
    }
    port::explainRefusal(path.data(), error, text);
}
