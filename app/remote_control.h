// Who holds the remote callers' lock (command/remote_lock.h): the operator
// sees it in the titles of the main, Test and Method windows, and breaks it
// with Utility > Break remote lock. The operator's Stop always wins.
#pragma once

#include <string>
#include <string_view>

// Any thread: tells the windows that the lock changed.
void remoteLockChanged();
// A window title, marked with the holder while the lock is held.
[[nodiscard]] std::string remoteTitle(std::string_view title);
// UI thread, on the main window's message: the open windows' titles again.
void showRemoteControl();
// UI thread: the menu item. Ends the lock and says whose it was, or that
// there was none.
void breakRemoteLockFromScreen();
