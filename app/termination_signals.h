// SIGTERM, SIGINT and SIGHUP close the main window without a question (the
// desktop may be logging out), so the settings are written, the pump stopped
// and the ports closed before the program exits with 0; unsaved method changes
// are dropped.
#pragma once

// Call first in main, before any thread exists (app/stop_signals.h).
void closeMainWindowOnTermination();

// Call once the main window is in the registry: a signal that came before it
// existed closes it now.
void closeMainWindowIfTerminationRequested();
