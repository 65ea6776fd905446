/*
 * Keeps the start directory in one shared buffer, so that a later change of the current directory
 * can be undone. captureStartDirectory fills it and returnToStartDirectory goes back there.
 * userStartDirectory only works out a per-user path, and enterStartDirectory goes to a given one
 * without touching the buffer, so a capture must follow to record the new place.
 */
#include "platform/process/start_directory.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

std::array<char, startDirectorySize> startDirectory{};

namespace {

// mkdir -p; the parents are the user's own, so they get the usual 0755 (less umask).
bool makeDirectories(const char* directory) {
    std::array<char, startDirectorySize> path{};
    if (std::snprintf(path.data(), path.size(), "%s", directory) >= static_cast<int>(path.size())) {
        errno = ENAMETOOLONG;
        return false;
    }
    // The search skips the first character, so a leading slash is not cut to an empty name;
    // "/srv/a" makes "/srv", then "/srv/a".
    for (char* slash = std::strchr(path.data() + 1, '/');; slash = std::strchr(slash + 1, '/')) {
        if (slash != nullptr) *slash = '\0';
        if (mkdir(path.data(), 0755) != 0 && errno != EEXIST) return false;
        if (slash == nullptr) return true;
        *slash = '/';
    }
}

} // namespace

void captureStartDirectory() {
    startDirectory.fill('\0');
    if (getcwd(startDirectory.data(), startDirectory.size()) == nullptr) startDirectory[0] = '\0';
}

void returnToStartDirectory() {
    if (startDirectory[0] != '\0' && chdir(startDirectory.data()) != 0) {
        // The folder went away; the caller's own file operations will fail and say so.
    }
}

bool userStartDirectory(std::array<char, startDirectorySize>& path) {
    const char* data = std::getenv("XDG_DATA_HOME");
    const char* home = std::getenv("HOME");
    int length = 0;
    if (data != nullptr && data[0] == '/') length = std::snprintf(path.data(), path.size(), "%s/dosel", data);
    else if (home != nullptr && home[0] == '/')
        length = std::snprintf(path.data(), path.size(), "%s/.local/share/dosel", home);
    else return false;
    // snprintf returns the uncut length, so a value equal to the buffer size already means a cut
    // path.
    return length > 0 && length < static_cast<int>(path.size());
}

bool enterStartDirectory(const char* directory, bool makeMissing) {
    if (makeMissing && !makeDirectories(directory)) return false;
    return chdir(directory) == 0;
}
