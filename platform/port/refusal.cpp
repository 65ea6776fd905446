/*
 * Builds a one-line explanation from a path and the errno of its failed open. explainRefusal picks
 * the reason; for a permission error permissionHint looks for a closed folder or a missing group,
 * and for a busy device holderHint searches /proc for the process that has it open. Both write
 * into a hint that starts empty and stays so when they find nothing, and the line then ends after
 * the reason. The hints are looked up after the failure, so they tell how things stand now.
 */
#include "platform/port/refusal.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/port/bounded_text.h"
#include "platform/port/device_info.h"

namespace port {

namespace {

constexpr int pathSize = 4096;
constexpr int maxGroups = 256;

bool inGroup(gid_t group) {
    // The effective group is tested by itself because getgroups need not list it.
    if (getegid() == group) return true;
    std::array<gid_t, maxGroups> groups{};
    const int count = getgroups(maxGroups, groups.data());
    for (int i = 0; i < count; ++i)
        if (groups[static_cast<std::size_t>(i)] == group) return true;
    return false;
}

// The first folder on the way to `path` that this user may not enter.
bool closedFolder(const char* path, std::array<char, pathSize>& folder) {
    for (const char* slash = std::strchr(path, '/'); slash != nullptr; slash = std::strchr(slash + 1, '/')) {
        // For "/dev/pts/3" the folders tried are "/", "/dev" and "/dev/pts"; the first keeps its
        // slash, as a length of 0 would leave an empty name.
        const int length = slash == path ? 1 : static_cast<int>(slash - path);
        port::formatText(folder, "%.*s", length, path);
        // AT_EACCESS tests with the effective ids, which are the ones that count for an open.
        if (faccessat(AT_FDCWD, folder.data(), X_OK, AT_EACCESS) != 0) return true;
    }
    return false;
}

void permissionHint(const char* path, char* text, std::size_t size) {
    struct stat node {};
    if (stat(path, &node) != 0) {
        // The device's group would not help: the way to it is closed.
        std::array<char, pathSize> folder{};
        // errno is still that of stat here, so a path that is merely missing gets no hint.
        if (errno == EACCES && closedFolder(path, folder))
            port::formatText(text, size, "; you may not enter the folder %s", folder.data());
        return;
    }
    // A member of the group was refused for some other reason, so advice to join it would mislead.
    if (inGroup(node.st_gid)) return;
    const group* owner = getgrgid(node.st_gid);
    // Joining helps only where the group may both read and write: mode 0660 passes, while 0640
    // leaves just the read bit and gives no hint.
    if (owner == nullptr || (node.st_mode & S_IRWXG) != (S_IRGRP | S_IWGRP)) return;
    const passwd* user = getpwuid(geteuid());
    port::formatText(text, size, "; you are not in the group %s: sudo adduser %s %s, then log in again",
                  owner->gr_name, user != nullptr ? user->pw_name : "$USER", owner->gr_name);
}

// The process with `device` open, as the system tells (other users' processes
// are hidden from us): its name and pid.
void holderHint(const char* device, char* text, std::size_t size) {
    // The links in /proc show resolved paths, so a port link must be resolved too before the names
    // can match.
    std::array<char, pathSize> canonical{};
    if (realpath(device, canonical.data()) == nullptr) return;
    DIR* processes = opendir("/proc");
    if (processes == nullptr) return;
    while (const dirent* process = readdir(processes)) {
        const char* pid = process->d_name;
        if (pid[0] < '0' || pid[0] > '9') continue;
        std::array<char, 64> fdFolder{};
        port::formatText(fdFolder, "/proc/%s/fd", pid);
        DIR* fds = opendir(fdFolder.data());
        // The folder may be closed to this user, or the process may have ended since it was
        // listed.
        if (fds == nullptr) continue;
        bool holds = false;
        while (const dirent* fd = readdir(fds)) {
            std::array<char, 96> link{};
            std::array<char, pathSize> target{};
            port::formatText(link, "%s/%s", fdFolder.data(), fd->d_name);
            const ssize_t length = readlink(link.data(), target.data(), target.size() - 1);
            // The entries "." and ".." are no links, so readlink fails on them and they drop out
            // here.
            if (length <= 0) continue;
            target[static_cast<std::size_t>(length)] = '\0';
            if (std::strcmp(target.data(), canonical.data()) == 0) {
                holds = true;
                break;
            }
        }
        closedir(fds);
        if (!holds) continue;
        std::array<char, 64> commFile{};
        std::array<char, 32> name{};
        port::formatText(commFile, "/proc/%s/comm", pid);
        if (const int comm = open(commFile.data(), O_RDONLY | O_CLOEXEC); comm >= 0) {
            const ssize_t got = read(comm, name.data(), name.size() - 1);
            close(comm);
            if (got > 0) name[std::strcspn(name.data(), "\n")] = '\0';
        }
        port::formatText(text, size, ": %s (pid %s)", name[0] != '\0' ? name.data() : "?", pid);
        // The first holder found is enough; leaving by break still closes the /proc listing.
        break;
    }
    closedir(processes);
}

} // namespace

// The error comes in as an argument because the lookups made here overwrite errno themselves.
void explainRefusal(const char* path, int error, RefusalText& text) {
    DeviceInfo info{};
    describeDevice(path, info);
    const char* name = info.name[0] != '\0' ? info.name.data() : path;
    std::array<char, 200> hint{};
    const char* reason = nullptr;
    switch (error) {
    case ENOENT:
    case ENODEV:
    case ENXIO: reason = "no such device"; break;
    case EACCES:
    case EPERM:
        reason = "permission denied";
        permissionHint(path, hint.data(), hint.size());
        break;
    // A second open of a terminal under TIOCEXCL fails with EBUSY, while a lock held through flock
    // shows as EWOULDBLOCK.
    case EBUSY:
    case EWOULDBLOCK:
        reason = "held by another program";
        holderHint(path, hint.data(), hint.size());
        break;
    case ENOTTY: reason = "not a terminal"; break;
    default: reason = std::strerror(error); break;
    }
    port::formatText(text, "%s: %s%s", name, reason, hint.data());
}

} // namespace port
