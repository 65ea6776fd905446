/*
 * Prints a table of the serial ports found and links a port name to a device under ports/ in the
 * current directory. Both work on the same set of names: listing walks the port indexes, linking
 * first checks that its name is one of them. Listing returns 0 even when it finds nothing, linking
 * returns 1 at its first failed step.
 */
#include "app/port_commands.h"

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/port/device_info.h"
#include "serial/port_access.h"

namespace {

// "COM1".."COM50" to 0..49, else -1.
int portIndexOf(const char* name) {
    for (int i = 0; i < port::portCount; ++i)
        if (std::strcmp(name, portNames[static_cast<std::size_t>(i)].data()) == 0) return i;
    return -1;
}

} // namespace

int listPorts(std::FILE* out) {
    int listed = 0;
    for (int index = 0; index < port::portCount; ++index) {
        port::DevicePath path{};
        if (!port::devicePath(index, path)) continue;
        port::DeviceInfo info{};
        port::describeDevice(path.data(), info);
        // A link whose device is gone is worth a line; a default name without a device is not.
        struct stat entry {};
        if (!info.exists && lstat(path.data(), &entry) != 0) continue;
        std::array<char, port::displayNameSize> name{};
        port::displayName(index, name);
        // The port is really opened and closed again at once, so the answer holds for this moment
        // only.
        const port::Handle handle = port::openExclusive(path.data());
        if (handle != port::nullHandle) {
            port::close(handle);
            std::fprintf(out, "%s  may open: yes\n", name.data());
        } else {
            port::RefusalText why{};
            // errno still belongs to the failed open here; a call put before this one could
            // overwrite it.
            port::explainRefusal(path.data(), errno, why);
            std::fprintf(out, "%s  may open: no (%s)\n", name.data(), why.data());
        }
        ++listed;
    }
    if (listed == 0) std::fputs("No serial device found: plug in an adapter, or link a device with --link-port.\n", out);
    return 0;
}

int linkPort(const char* name, const char* device, std::FILE* out, std::FILE* err) {
    const int index = portIndexOf(name);
    if (index < 0) {
        std::fprintf(err, "dosel: %s is no port; the ports are COM1 to COM50\n", name);
        return 1;
    }
    struct stat target {};
    // A relative target would be resolved from ports/, not from the current directory: dev/x would
    // mean ports/dev/x.
    if (device[0] != '/' || stat(device, &target) != 0) {
        std::fprintf(err, "dosel: %s: %s\n", device, device[0] != '/' ? "not an absolute path" : std::strerror(errno));
        return 1;
    }
    if (mkdir("ports", 0755) != 0 && errno != EEXIST) {
        std::fprintf(err, "dosel: cannot make ports/: %s\n", std::strerror(errno));
        return 1;
    }
    std::array<char, 32> link{};
    std::array<char, 40> fresh{};
    std::snprintf(link.data(), link.size(), "ports/%s", name);
    std::snprintf(fresh.data(), fresh.size(), "ports/.%s.new", name);
    struct stat existing {};
    // lstat looks at the link itself, so a link to a vanished device still counts as a link and
    // may be replaced.
    if (lstat(link.data(), &existing) == 0 && !S_ISLNK(existing.st_mode)) {
        std::fprintf(err, "dosel: %s exists and is no link; remove it first\n", link.data());
        return 1;
    }
    // The new link takes the old one's place in one step.
    unlink(fresh.data());
    // symlink fails on an existing name while rename replaces it: ports/.COM3.new is made first,
    // then renamed to ports/COM3, and a failure leaves the old link in place.
    if (symlink(device, fresh.data()) != 0 || rename(fresh.data(), link.data()) != 0) {
        std::fprintf(err, "dosel: cannot link %s: %s\n", link.data(), std::strerror(errno));
        unlink(fresh.data());
        return 1;
    }
    std::fprintf(out, "%s -> %s\n", link.data(), device);
    return 0;
}
