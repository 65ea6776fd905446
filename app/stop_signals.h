// The signals that end either program as its operator would: SIGTERM (the
// desktop or a service manager), SIGINT (Ctrl-C) and SIGHUP (the terminal or
// the session went away). They are blocked in every thread and taken by a
// watcher thread of their own, so the stop runs on the UI thread, not in a
// handler.
#pragma once

// Call first in main, before any thread exists. `onStop` runs on the watcher
// thread with the signal's number, for every one that comes.
void watchStopSignals(void (*onStop)(int signal));
