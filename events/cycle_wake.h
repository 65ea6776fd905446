// The pace of the core's tick (core/communication_cycle.h) and how the layers
// below it wake it: what they change is taken up at the next pass, which comes
// at once when the tick rests.
#pragma once

inline constexpr int cycleSleepMs = 50;
// What a pass itself takes beside its sleep, as measured on the wire (median
// period 50.1 ms): with the sleep, the period that predictions count in.
inline constexpr double passWorkSeconds = 0.0001;
inline constexpr double passPeriodSeconds = cycleSleepMs / 1000.0 + passWorkSeconds;
// The summary line is rebuilt on every this-many-th pass.
inline constexpr int summaryPassInterval = 22;
// Passes in a row in which nothing could happen before the thread rests: the
// summary's rebuild pass and the live windows' once-a-second post come within
// them, as they would if the grid went on.
inline constexpr int quietPassesBeforeRest = summaryPassInterval;

// A line was queued that could go out at once: ends the thread's sleep early,
// so that a pass runs now. Wakes nothing when called within a pass, so the
// lines of the initialisation and the runner keep the pace of the passes.
void wakeForQueuedLine();

// Something a pass reads may have changed outside the passes: ends a rest at
// once. On the grid it changes nothing; the next pass sees it in its turn.
// Any thread.
void noteCycleActivity();
