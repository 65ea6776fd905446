// The one-line text of the pump settings that the Test and Method windows
// show. Rebuilt by the communication cycle; read by the windows on the UI thread.
#pragma once

// Room for the text and its NUL.
inline constexpr int settingsSummarySize = 258;

// Builds the line again from the current pump settings; true when it differs
// from the line it replaces.
bool rebuildSettingsSummary();

// Copies the current line into `out` (at most size-1 characters and a NUL);
// empty until the first rebuild. Any thread.
void copySettingsSummary(char* out, int size);
