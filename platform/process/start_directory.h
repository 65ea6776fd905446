// The directory that was current when the main window was created, and the
// per-user one that an installed program starts in from the desktop menu.
#pragma once

#include <array>

inline constexpr int startDirectorySize = 120;
extern std::array<char, startDirectorySize> startDirectory;

// Captures the current directory (at most 119 characters).
void captureStartDirectory();
// Makes the start directory current again.
void returnToStartDirectory();

// $XDG_DATA_HOME/dosel, or ~/.local/share/dosel when XDG_DATA_HOME is unset
// or not absolute; false when neither it nor HOME is known or it is too long.
bool userStartDirectory(std::array<char, startDirectorySize>& path);

// Makes `directory` current. With `makeMissing`, the directory and its parents
// are made first. False with errno set when that fails.
bool enterStartDirectory(const char* directory, bool makeMissing);
