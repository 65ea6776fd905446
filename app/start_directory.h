// The directory that was current when the main window was created.
#pragma once

#include <array>

inline constexpr int startDirectorySize = 120;
extern std::array<char, startDirectorySize> startDirectory;

// Captures the current directory (at most 119 characters).
void captureStartDirectory();
// Makes the start directory current again.
void returnToStartDirectory();
