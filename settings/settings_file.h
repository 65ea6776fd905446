// setup.txt: the two serial ports and the pump settings, one "key=value" line each.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

inline constexpr std::size_t settingsTextSize = 1024;

// ADDR:PORT of an "api_listen=" line: the network interface served when the
// command line names none; empty for none. UI thread only.
extern std::array<char, 64> apiListenSetting;

// Reads setup.txt in the current directory. A missing file, or one that is no
// regular file or too large to be one, selects pump size 0 and gearbox 0;
// nothing is ever reported.
void readSettingsFile();

// Returns to the start directory and replaces setup.txt there; a failure
// leaves the old file and is not reported.
void writeSettingsFile();

// The reading rules, on the text of a file.
void readSettingsText(std::string_view text);

// The file's text for the current settings, in text.
std::string_view settingsText(std::array<char, settingsTextSize>& text);
