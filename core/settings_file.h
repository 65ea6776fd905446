// setup.txt: the two serial ports and the pump settings, one "key=value" line each.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

inline constexpr std::size_t settingsTextSize = 1024;

// Reads setup.txt in the current directory. A missing file selects pump size
// 0 and gearbox 0. So does a file that is there but is not read (no regular
// file, over 1 MiB, unreadable); it is kept: settingsFileKept() says so, and
// nothing writes over it for the rest of the run.
void readSettingsFile();

// Empty, or for the operator: which file was not read, why, and that it is
// kept. UI thread only.
const std::string& settingsFileKept();

// Replaces setup.txt in the start directory (the current directory before it
// is known), through a temporary file renamed over it. Empty when it was
// written; else for the operator why not: the file is kept, or the write
// failed (the old file is then left whole).
std::string writeSettingsFile();

// The reading rules, on the text of a file.
void readSettingsText(std::string_view text);

// The file's text for the current settings, in text.
std::string_view settingsText(std::array<char, settingsTextSize>& text);
