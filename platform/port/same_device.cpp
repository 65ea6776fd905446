/*
 * Remembers what identified a device at opening and later decides whether the same one is back.
 * noteOpenedDevice fills the record that findSameDevice compares with the present state. A link
 * made anew decides first, then the serial number, looked for by the by-id name and after that
 * behind the port's path.
 */
#include "platform/port/same_device.h"

#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/port/bounded_text.h"

namespace port {

namespace {

struct LinkState {
    bool linked = false;
    ino_t inode = 0;
    timespec changed{};
    DevicePath target{};
};

LinkState readLink(int index) {
    LinkState state{};
    DevicePath entry{};
    portEntryPath(index, entry);
    struct stat about {};
    // lstat looks at the link itself, so a link whose device has gone still counts as linked.
    if (lstat(entry.data(), &about) != 0 || !S_ISLNK(about.st_mode)) return state;
    const ssize_t length = readlink(entry.data(), state.target.data(), state.target.size() - 1);
    if (length < 0) return state;
    state.target[static_cast<std::size_t>(length)] = '\0';
    state.linked = true;
    state.inode = about.st_ino;
    state.changed = about.st_ctim;
    return state;
}

// A removed link's inode number can be given to its successor, so the change time, down to
// nanoseconds, and the target are compared too.
bool madeAnew(const LinkState& now, const OpenedDevice& noted) {
    return now.linked && (now.inode != noted.linkInode || now.changed.tv_sec != noted.linkChanged.tv_sec ||
                          now.changed.tv_nsec != noted.linkChanged.tv_nsec ||
                          std::strcmp(now.target.data(), noted.linkTarget.data()) != 0);
}

// Ask only with a serial number that is not empty: two empty ones would compare equal.
bool hasSerial(const char* path, const DeviceText& serial) {
    DeviceInfo info{};
    describeDevice(path, info);
    return info.exists && std::strcmp(info.serial.data(), serial.data()) == 0;
}

} // namespace

void noteOpenedDevice(int index, const char* opened, OpenedDevice& noted) {
    noted = OpenedDevice{};
    const LinkState link = readLink(index);
    noted.linked = link.linked;
    noted.linkInode = link.inode;
    noted.linkChanged = link.changed;
    noted.linkTarget = link.target;
    DeviceInfo info{};
    describeDevice(opened, info);
    noted.serial = info.serial;
    noted.byId = info.byId;
}

bool recognisable(const OpenedDevice& noted) { return noted.linked || noted.serial[0] != '\0'; }

Comeback findSameDevice(int index, const OpenedDevice& noted, DevicePath& path) {
    // A new link decides without a serial check, so it may lead to a replacement adapter.
    if (noted.linked && madeAnew(readLink(index), noted)) return devicePath(index, path) ? Comeback::Back : Comeback::NotYet;
    if (noted.serial[0] != '\0') {
        if (noted.byId[0] != '\0') {
            formatText(path, "%s/dev/serial/by-id/%s", systemRoot(), noted.byId.data());
            if (hasSerial(path.data(), noted.serial)) return Comeback::Back;
        }
        if (devicePath(index, path) && hasSerial(path.data(), noted.serial)) return Comeback::Back;
        // `path` may hold a candidate that failed; it counts only with Back.
        return Comeback::NotYet;
    }
    // Without a serial number, an unchanged link can still be remade, hence NotYet.
    return recognisable(noted) ? Comeback::NotYet : Comeback::Never;
}

} // namespace port
