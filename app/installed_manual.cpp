/*
 * Finds the manual from the running binary's own location and, for a start directory, puts a
 * symbolic link to it at help/pxhelp.pdf. linkInstalledManual works relative to the current
 * directory, so the start directory must have been entered first.
 */
#include "app/installed_manual.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

#include "app/help_command.h"

bool installedManual(InstalledManualPath& path) {
    InstalledManualPath binary{};
    const ssize_t length = readlink("/proc/self/exe", binary.data(), binary.size() - 1);
    if (length <= 0) return false;
    // readlink writes no terminator, which is why one byte was held back.
    binary[static_cast<std::size_t>(length)] = '\0';
    char* slash = std::strrchr(binary.data(), '/');
    if (slash == nullptr) return false;
    *slash = '\0';
    // /usr/bin/dosel gives /usr/bin/../share/dosel/help/pxhelp.pdf, which realpath turns into
    // /usr/share/dosel/help/pxhelp.pdf.
    for (const char* relative : {"/../share/dosel/help/pxhelp.pdf", "/help/pxhelp.pdf"}) {
        const int n = std::snprintf(path.data(), path.size(), "%s%s", binary.data(), relative);
        if (n <= 0 || n >= static_cast<int>(path.size())) continue;
        // A link to the canonical path keeps working when bin/ is itself a link.
        InstalledManualPath canonical{};
        if (realpath(path.data(), canonical.data()) == nullptr || access(canonical.data(), R_OK) != 0) continue;
        path = canonical;
        return true;
    }
    return false;
}

bool linkInstalledManual() {
    struct stat entry {};
    // The + 1 drops the leading slash and makes the path relative.
    if (stat(helpDocumentPath + 1, &entry) == 0) return true;
    // stat follows links and so fails on a dangling one, while lstat sees it. It has to go,
    // because symlink fails on a name that exists.
    if (lstat(helpDocumentPath + 1, &entry) == 0 && S_ISLNK(entry.st_mode)) unlink(helpDocumentPath + 1);
    InstalledManualPath manual{};
    if (!installedManual(manual)) return true;
    if (mkdir("help", 0755) != 0 && errno != EEXIST) return false;
    return symlink(manual.data(), helpDocumentPath + 1) == 0;
}
