#include "platform/port/device_info.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "platform/port/bounded_text.h"

namespace port {

namespace {

// realpath() may write up to PATH_MAX bytes, 4096 on Linux, into the buffer it is given, so a
// smaller Path could be overrun.
constexpr int pathSize = 4096;
using Path = std::array<char, pathSize>;

Path rootPath{};

// The text goes in as an argument, so a percent sign in a device's name is not read as a format.
void copyText(DeviceText& to, const char* from) { port::formatText(to, "%s", from); }

// The first line of a sysfs attribute; empty when it is missing.
void readAttribute(const char* folder, const char* attribute, DeviceText& value) {
    value.fill('\0');
    Path file{};
    port::formatText(file, "%s/%s", folder, attribute);
    const int fd = ::open(file.data(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    // One byte is kept back for the null, which read() does not add.
    const ssize_t got = ::read(fd, value.data(), value.size() - 1);
    ::close(fd);
    if (got <= 0) {
        value.fill('\0');
        return;
    }
    value[static_cast<std::size_t>(got)] = '\0';
    // Without a line end, strcspn() gives the full length and this only writes the null again.
    value[std::strcspn(value.data(), "\r\n")] = '\0';
}

bool hasAttribute(const char* folder, const char* attribute) {
    Path file{};
    port::formatText(file, "%s/%s", folder, attribute);
    return access(file.data(), F_OK) == 0;
}

// The USB device above the tty's interface carries idVendor and the strings.
void readUsbStrings(const char* name, DeviceInfo& info) {
    Path link{};
    port::formatText(link, "%s/sys/class/tty/%s/device", rootPath.data(), name);
    Path folder{};
    // The tty's "device" entry is a link; only its resolved path has the parent folders to climb.
    if (realpath(link.data(), folder.data()) == nullptr) return;
    Path sysRoot{};
    port::formatText(sysRoot, "%s/sys/", rootPath.data());
    const std::size_t sysRootLength = std::strlen(sysRoot.data());
    // Each round cuts the last folder off. The slash that ends sysRoot stops the climb:
    // "/sys/devices" still matches "/sys/", but "/sys" does not. A tty with no USB device above it
    // leaves here with its fields empty.
    while (std::strncmp(folder.data(), sysRoot.data(), sysRootLength) == 0) {
        if (hasAttribute(folder.data(), "idVendor")) {
            readAttribute(folder.data(), "manufacturer", info.maker);
            readAttribute(folder.data(), "product", info.product);
            readAttribute(folder.data(), "serial", info.serial);
            return;
        }
        char* slash = std::strrchr(folder.data(), '/');
        if (slash == nullptr) return;
        *slash = '\0';
    }
}

// The by-id link whose target is `device`, if any. Read with getdents64 into
// a fixed buffer: the communication thread asks this when a device comes
// back, and allocates nothing.
void findById(const char* device, DeviceInfo& info) {
    Path folder{};
    port::formatText(folder, "%s/dev/serial/by-id", rootPath.data());
    const int fd = ::open(folder.data(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    // The kernel packs records of varying length into this buffer, so it is aligned for them and
    // d_reclen leads from one to the next.
    alignas(dirent64) std::array<char, 4096> entries{};
    for (;;) {
        const long got = syscall(SYS_getdents64, fd, entries.data(), entries.size());
        // 0 is the end of the folder, a negative result an error; both end the search with byId
        // still empty.
        if (got <= 0) break;
        for (long at = 0; at < got;) {
            const auto* entry = reinterpret_cast<const dirent64*>(entries.data() + at);
            at += entry->d_reclen;
            if (entry->d_name[0] == '.') continue;
            Path link{};
            Path target{};
            port::formatText(link, "%s/%s", folder.data(), entry->d_name);
            // `device` comes resolved from describeDevice(), so comparing the two texts is enough.
            if (realpath(link.data(), target.data()) != nullptr && std::strcmp(target.data(), device) == 0) {
                copyText(info.byId, entry->d_name);
                ::close(fd);
                return;
            }
        }
    }
    ::close(fd);
}

// "/dev/" of the system, or of the fake tree.
Path devFolder() {
    Path folder{};
    port::formatText(folder, "%s/dev/", rootPath.data());
    return folder;
}

const char* lastPart(const char* path) {
    const char* slash = std::strrchr(path, '/');
    return slash != nullptr ? slash + 1 : path;
}

} // namespace

void setSystemRoot(const char* root) { port::formatText(rootPath, "%s", root); }

const char* systemRoot() { return rootPath.data(); }

void describeDevice(const char* path, DeviceInfo& info) {
    info = DeviceInfo{};
    const Path devRoot = devFolder();
    const std::size_t devRootLength = std::strlen(devRoot.data());
    Path device{};
    if (realpath(path, device.data()) == nullptr) {
        const bool closed = errno == EACCES;
        // A link to a device that is gone still says which one it was; a
        // path through a folder closed to this user keeps its name below /dev.
        Path target{};
        const ssize_t length = readlink(path, target.data(), target.size() - 1);
        if (length > 0) {
            target[static_cast<std::size_t>(length)] = '\0';
            copyText(info.name, lastPart(target.data()));
        } else if (closed && std::strncmp(path, devRoot.data(), devRootLength) == 0) {
            copyText(info.name, path + devRootLength);
        } else {
            copyText(info.name, lastPart(path));
        }
        return;
    }
    info.exists = true;
    if (std::strncmp(device.data(), devRoot.data(), devRootLength) == 0) {
        copyText(info.name, device.data() + devRootLength);
        findById(device.data(), info);
        if (std::strchr(info.name.data(), '/') == nullptr) readUsbStrings(info.name.data(), info);
    } else if (std::strncmp(device.data(), "/dev/", 5) == 0) {
        // A pseudo-terminal is the system's even under a fake tree.
        copyText(info.name, device.data() + 5);
    } else {
        copyText(info.name, lastPart(device.data()));
    }
}

} // namespace port
