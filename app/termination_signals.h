// SIGTERM and SIGINT close the main window the normal way, so the settings are
// written and the ports closed before the program exits with 0.
#pragma once

// Call first in main, before any thread exists: the signals are blocked in
// every thread and taken by a watcher thread of their own.
void closeMainWindowOnTermination();

// Call once the main window is in the registry: a signal that came before it
// existed closes it now.
void closeMainWindowIfTerminationRequested();
