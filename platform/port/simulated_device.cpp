/*
 * Names, lays out and checks the marker that tells a simulator's link from other links.
 * simulatedDevice reads back the layout simulatorMarkerText produces, so the two must change
 * together.
 */
#include "platform/port/simulated_device.h"

#include <array>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "platform/port/bounded_text.h"

namespace port {

// For "ports/COM49" `folder` is 6, the slash included, which gives "ports/.COM49.simulator".
void simulatorMarkerPath(const char* linkPath, DevicePath& marker) {
    const char* slash = std::strrchr(linkPath, '/');
    const int folder = slash == nullptr ? 0 : static_cast<int>(slash - linkPath + 1);
    formatText(marker, "%.*s.%s.simulator", folder, linkPath, linkPath + folder);
}

void simulatorMarkerText(std::string_view kind, long pid, const char* device, DeviceText& text) {
    formatText(text, "%.*s\n%ld\n%s\n", static_cast<int>(kind.size()), kind.data(), pid, device);
}

bool simulatedDevice(const char* linkPath, DeviceText& kind) {
    kind.fill('\0');
    DevicePath marker{};
    simulatorMarkerPath(linkPath, marker);
    const int fd = ::open(marker.data(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return false;
    DeviceText text{};
    const ssize_t got = ::read(fd, text.data(), text.size() - 1);
    ::close(fd);
    if (got <= 0) return false;
    // kind, pid and device, one a line.
    char* pidLine = std::strchr(text.data(), '\n');
    char* deviceLine = pidLine != nullptr ? std::strchr(pidLine + 1, '\n') : nullptr;
    char* end = deviceLine != nullptr ? std::strchr(deviceLine + 1, '\n') : nullptr;
    // Each of the three lines must end in a newline, so a marker cut short is refused.
    if (end == nullptr) return false;
    *pidLine = *deviceLine = *end = '\0';
    const long pid = std::strtol(pidLine + 1, nullptr, 10);
    // Signal 0 only asks whether the process exists; EPERM means it does, under another user. Zero
    // and negative numbers would address process groups, so they are refused first.
    if (pid <= 0 || (::kill(static_cast<pid_t>(pid), 0) != 0 && errno != EPERM)) return false;
    std::array<char, 4096> target{};
    if (realpath(linkPath, target.data()) == nullptr || std::strcmp(target.data(), deviceLine + 1) != 0) return false;
    formatText(kind, "%s", text.data());
    return true;
}

} // namespace port
