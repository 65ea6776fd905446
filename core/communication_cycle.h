// The communication thread: every 50 ms (or at once for a line queued by the
// user-interface thread) one pass moves the serial traffic of
// both devices, steps a running initialisation and method, counts the reply
// time-outs and the step wait down, derives the lamp state and asks the windows
// that show live state to repaint.
//
// While nothing can happen (see cycleCanRest) the thread rests instead: it
// sleeps with no time-out until a port has bytes or hangs up, a line is
// queued, the operator acts or the UI thread opens or closes a window (see
// ui::setActivityListener), or a method or an initialisation starts. Then a
// pass runs at once and the 50 ms grid goes on as before, for at least
// quietPassesBeforeRest passes.
#pragma once

#include <cstdint>

#include "events/cycle_wake.h"

// Where a pass reads the tick count from; the thread uses tickCount, tests a fake clock.
using TickSource = std::uint32_t (*)();

// One pass. The tick is read after the traffic and the initialisation step, so
// the time they took counts into this pass. Never allocates.
void communicationPass(TickSource readTick);

// True when no pass could do anything but find it so: both devices ready
// with nothing queued, no initialisation, no step wait, no motion, no Event
// waiting to be taken, no gone device being looked for again (that is tried
// on the passes), and no method Active unless its run waits for a person or a
// caller (an Event, Run after a pause, Reset after its end) with no valve
// answer awaited and no window showing its time run on. Communication thread
// (or a test between passes).
[[nodiscard]] bool cycleCanRest();

// Called at the end of every pass, on the communication thread, with no lock
// held; it must neither block nor allocate (a watcher that only wakes its own
// thread). Null for none. Any thread.
void setPassObserver(void (*observer)());

// The windows that show live state: `show` is called at the end of every pass,
// after the runner, with whether the once-a-second heartbeat is due; `forget`
// when the cycle starts afresh; `showsRunTime` says whether a window shows a
// run's time running on (then the cycle keeps its grid while the run waits).
// Set once by the window side; none without it.
struct LiveView {
    void (*show)(bool heartbeat) = nullptr;
    void (*forget)() = nullptr;
    bool (*showsRunTime)() = nullptr;
};
void setLiveView(LiveView view);

// Passes run so far, how many of them a queued line started early, and how
// many rests the thread began.
unsigned communicationPassCount();
unsigned earlyPassCount();
unsigned cycleRestCount();
// CPU seconds the communication thread itself has used; 0 while it does not run.
double communicationThreadCpuSeconds();

// Forgets the previous pass (its tick and the summary counter), so the next
// pass counts no elapsed time. Only while the thread is not running.
void resetCommunicationCycle();

// UI thread. Starts the thread (once; again only after it was stopped).
void startCommunicationThread();
// UI thread. Asks the thread to stop after its current pass and joins it,
// serving the messages it sends meanwhile.
void stopCommunicationThread();
// For an end by exit() while the thread runs (a library ends the process from
// inside the message loop): a moving pump's stop line goes out first, then the
// thread is stopped and joined with the UI thread's queue no longer served.
// Also run by itself at exit, once the thread was started. Nothing when it
// does not run.
void stopCommunicationThreadAtExit();
