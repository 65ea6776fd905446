#include "platform/port/device_path.h"

#include <cstdio>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

#include "app/start_directory.h"

namespace port {

namespace {

struct DefaultRange {
    int firstIndex;
    int count;
    const char* prefix;
};
constexpr DefaultRange defaultRanges[] = {
    {0, 8, "/dev/ttyS"},
    {8, 16, "/dev/ttyUSB"},
    {24, 16, "/dev/ttyACM"},
};

// ports/COMn below the start directory (the current directory before it is known).
void overridePath(int index, DevicePath& path) {
    const char* base = startDirectory[0] != '\0' ? startDirectory.data() : ".";
    std::snprintf(path.data(), path.size(), "%s/ports/COM%d", base, index + 1);
}

bool hasOverride(int index, DevicePath& path) {
    overridePath(index, path);
    struct stat entry {};
    return lstat(path.data(), &entry) == 0;
}

} // namespace

const char* defaultDevice(int index, DevicePath& path) {
    for (const DefaultRange& r : defaultRanges) {
        if (index >= r.firstIndex && index < r.firstIndex + r.count) {
            std::snprintf(path.data(), path.size(), "%s%d", r.prefix, index - r.firstIndex);
            return path.data();
        }
    }
    return nullptr;
}

bool devicePath(int index, DevicePath& path) {
    if (index < 0 || index >= portCount) return false;
    if (hasOverride(index, path)) return true;
    return defaultDevice(index, path) != nullptr;
}

void displayName(int index, std::array<char, displayNameSize>& name) {
    std::snprintf(name.data(), name.size(), "COM%d", index + 1);
    if (index < 0 || index >= portCount) return;
    DevicePath path{};
    const char* device = nullptr;
    DevicePath target{};
    if (hasOverride(index, path)) {
        const ssize_t length = readlink(path.data(), target.data(), target.size() - 1);
        if (length <= 0) return; // a device node of that name says nothing more
        target[static_cast<std::size_t>(length)] = '\0';
        device = target.data();
        // /dev/pts/3 reads better as "pts/3" than as "3".
        if (std::strncmp(device, "/dev/pts/", 9) == 0) {
            device += 5;
        } else if (const char* slash = std::strrchr(device, '/')) {
            device = slash + 1;
        }
    } else if (defaultDevice(index, path) != nullptr) {
        device = std::strrchr(path.data(), '/') + 1;
    }
    if (device == nullptr || *device == '\0') return;
    const std::size_t used = std::strlen(name.data());
    std::snprintf(name.data() + used, name.size() - used, " (%s)", device);
}

} // namespace port
