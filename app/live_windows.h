// The windows that show live state, told after every pass of the
// communication cycle (core/communication_cycle.h, setLiveView): the lamps,
// the speed, the settings summary, the Run view, the Method window's row and
// status, the main window's watch on an unattended run and on the pump's
// motion note. Each is posted to only when what it shows changed, or on the
// once-a-second heartbeat. Communication thread.
#pragma once

void showLiveState(bool heartbeat);
// The windows are shown afresh at the next pass (a new cycle).
void forgetLiveWindows();
// Whether a window shows a run's time running on: the Run view's plot and
// its elapsed time. Any thread.
bool liveWindowsShowRunTime();
