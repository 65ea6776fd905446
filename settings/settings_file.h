// setup.txt: the two serial ports and the pump settings, one "key=value" line each.
#pragma once

// Reads setup.txt in the current directory. A missing file selects pump size
// 0 and gearbox 0; nothing is ever reported.
void readSettingsFile();

// Returns to the start directory and replaces setup.txt there; a failure
// leaves the old file and is not reported.
void writeSettingsFile();
