// The communication thread: every 50 ms (or at once for a line queued by the
// user-interface thread) one pass moves the serial traffic of
// both devices, steps a running initialisation and method, counts the reply
// time-outs and the step wait down, derives the lamp state and asks the windows
// that show live state to repaint.
#pragma once

#include <cstdint>

inline constexpr int cycleSleepMs = 50;
// The summary line is rebuilt on every this-many-th pass.
inline constexpr int summaryPassInterval = 22;

// Where a pass reads the tick count from; the thread uses tickCount, tests a fake clock.
using TickSource = std::uint32_t (*)();

// One pass. The tick is read after the traffic and the initialisation step, so
// the time they took counts into this pass. Never allocates.
void communicationPass(TickSource readTick);

// A line was queued that could go out at once: ends the thread's sleep early,
// so that a pass runs now. Wakes nothing when called within a pass, so the
// lines of the initialisation and the runner keep the pace of the passes.
void wakeForQueuedLine();

// Passes run so far, and how many of them a queued line started early.
unsigned communicationPassCount();
unsigned earlyPassCount();

// Forgets the previous pass (its tick and the summary counter), so the next
// pass counts no elapsed time. Only while the thread is not running.
void resetCommunicationCycle();

// UI thread. Starts the thread (once; again only after it was stopped).
void startCommunicationThread();
// UI thread. Asks the thread to stop after its current pass and joins it,
// serving the messages it sends meanwhile.
void stopCommunicationThread();
