// Whether a remote client (a SiLA 2 scheduler) holds the server's lock: the
// operator sees it in the titles of the main, Test and Method windows, and the
// operator's Stop still wins.
#pragma once

#include <string>
#include <string_view>

// Any thread: tells the windows.
void setRemoteLocked(bool locked);
// A window title, marked while the lock is held.
[[nodiscard]] std::string remoteTitle(std::string_view title);
// UI thread, on the main window's message: the open windows' titles again.
void showRemoteControl();
