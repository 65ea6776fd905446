#include "app/start_directory.h"

#include <cstring>
#include <unistd.h>

std::array<char, startDirectorySize> startDirectory{};

void captureStartDirectory() {
    startDirectory.fill('\0');
    if (getcwd(startDirectory.data(), startDirectory.size()) == nullptr) startDirectory[0] = '\0';
}

void returnToStartDirectory() {
    if (startDirectory[0] != '\0' && chdir(startDirectory.data()) != 0) {
        // The folder went away; the caller's own file operations will fail and say so.
    }
}
