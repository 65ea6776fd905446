// For tests of the stop's order: with DOSEL_RUN_STOP_AT_ROW=N in its
// environment, dosel-run sends itself SIGTERM in the pass of the
// communication cycle that starts row N (counted from 1) and holds that pass
// until the stop has halted the runner, so the stop meets the row's lines
// queued and not yet sent. Without the variable nothing is installed.
#pragma once

void installStopAtRowHook();
