#include "serial/port_access.h"

#include <cerrno>
#include <cstdio>

#include "serial/channel.h"

namespace {

bool heldByChannel(const SerialChannel& channel, int index) {
    return channel.portIndex.load() == index && channel.handle.load() != port::nullHandle;
}

} // namespace

bool probePort(int index) {
    if (heldByChannel(pump, index) || heldByChannel(valve, index)) return true;
    port::DevicePath path{};
    if (!port::devicePath(index, path)) return false;
    const port::Handle handle = port::openExclusive(path.data());
    if (handle == port::nullHandle) return false;
    port::close(handle);
    return true;
}

port::Handle openPort(int index, int baudIndex) {
    if (index < 0 || index >= port::portCount || baudIndex < 0 || baudIndex >= baudRateCount) return port::nullHandle;
    port::DevicePath path{};
    if (!port::devicePath(index, path)) {
        errno = ENOENT;
        return port::nullHandle;
    }
    const port::Handle handle = port::openExclusive(path.data());
    if (handle == port::nullHandle) return port::nullHandle;
    // Like the original settings calls, a setting that does not take leaves the
    // port in use with what it has.
    port::applyLine(handle, baudRates[static_cast<std::size_t>(baudIndex)]);
    return handle;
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
    return length > 0 && port::write(handle, line, static_cast<std::size_t>(length));
}

void explainPortRefusal(int index, int error, port::RefusalText& text) {
    port::DevicePath path{};
    if (!port::devicePath(index, path)) {
        std::snprintf(text.data(), text.size(), "%s: no device; link one as ports/%s",
                      portNames[static_cast<std::size_t>(index)].data(), portNames[static_cast<std::size_t>(index)].data());
        return;
    }
    port::explainRefusal(path.data(), error, text);
}
