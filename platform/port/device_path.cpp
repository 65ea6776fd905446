/*
 * Turns a zero-based port index into the path to open and into the text a port list shows. An
 * entry under ports/ in the start directory wins over the fixed table, and devicePath keeps that
 * order. displayName goes through the same lookup before it describes the device, so the list
 * names what an open would use. The results are written into the caller's buffers.
 */
#include "platform/port/device_path.h"

#include <cstdio>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/port/device_info.h"
#include "platform/port/simulated_device.h"
#include "platform/process/start_directory.h"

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

bool hasOverride(int index, DevicePath& path) {
    portEntryPath(index, path);
    struct stat entry {};
    // lstat looks at the link itself, so a link whose device is unplugged still counts and the
    // port does not fall back to its default device.
    return lstat(path.data(), &entry) == 0;
}

} // namespace

// Below the start directory (the current directory before it is known).
void portEntryPath(int index, DevicePath& path) {
    const char* base = startDirectory[0] != '\0' ? startDirectory.data() : ".";
    std::snprintf(path.data(), path.size(), "%s/ports/COM%d", base, index + 1);
}

const char* defaultDevice(int index, DevicePath& path) {
    for (const DefaultRange& r : defaultRanges) {
        if (index >= r.firstIndex && index < r.firstIndex + r.count) {
            // Index 9 lies in the range that starts at 8, so it gives number 9 - 8 = 1:
            // /dev/ttyUSB1.
            std::snprintf(path.data(), path.size(), "%s%s%d", systemRoot(), r.prefix, index - r.firstIndex);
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
    DevicePath path{};
    if (!devicePath(index, path)) return;
    DeviceInfo info{};
    describeDevice(path.data(), info);
    if (info.name[0] == '\0') return;
    std::size_t used = std::strlen(name.data());
    const auto append = [&](const char* format, const char* text) {
        // snprintf returns the uncut length, so `used` can pass the buffer size; the test then
        // stops later appends and keeps the subtraction from wrapping.
        if (used < name.size()) used += static_cast<std::size_t>(std::snprintf(name.data() + used, name.size() - used, format, text));
    };
    DevicePath entry{};
    portEntryPath(index, entry);
    DeviceText simulated{};
    if (simulatedDevice(entry.data(), simulated)) append(" (%s, ", simulated.data());
    else append(" (%s", "");
    append("%s", info.name.data());
    // "FTDI FT232R USB UART", but not "Arduino Arduino Uno".
    const bool makerNamed = std::strncmp(info.product.data(), info.maker.data(), std::strlen(info.maker.data())) == 0;
    if (info.maker[0] != '\0' && !makerNamed) append(", %s", info.maker.data());
    if (info.product[0] != '\0') append(info.maker[0] != '\0' && !makerNamed ? " %s" : ", %s", info.product.data());
    if (info.serial[0] != '\0') append(", %s", info.serial.data());
    if (info.byId[0] != '\0') append(", %s", info.byId.data());
    append(")%s", "");
}

} // namespace port
