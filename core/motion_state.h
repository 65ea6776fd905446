// The pump's motion as the links report it (core.motionState is its state).
#pragma once

// The move in progress will never be reported: its device hung up or did not
// answer. It ends as lost for every caller at once: no motion, no pending
// count, no end awaited. The pump's link tells it (serial/device_events.h).
void endMotionLost();
