// What the program itself did to the pump's motion, for the note that
// outlives it (command/pump_motion_note.h): set when a motion is issued, cleared
// when a stop line goes to the pump's port or the controller reports the
// motion's stop "|". A time-out clears neither: the pump may run on without
// answering.
// Any thread; atomics only, so the communication thread can note it.
#pragma once

#include <atomic>

struct MotionEvidence {
    // 0 at rest, 1 a motion issued, 2 its start reported ("~"). Only a stop
    // report after that start ends it: a "|" that comes late for a motion
    // stopped before does not end the one issued since.
    std::atomic<int> setInMotion{0};
    // A motion issued: 1 a continuous run, 0 a move of a fixed volume; its
    // flow (0 where it was given in motor steps) and its volume.
    std::atomic<int> continuous{0};
    std::atomic<double> flowUlPerSec{0.0};
    std::atomic<double> volumeUl{0.0};
    std::atomic<unsigned> stopsSeen{0};
    // Every change of the above.
    std::atomic<unsigned> changes{0};
};

inline MotionEvidence motionEvidence;

inline void noteMotionIssued(bool continuous, double flowUlPerSec, double volumeUl) {
    motionEvidence.continuous.store(continuous ? 1 : 0);
    motionEvidence.flowUlPerSec.store(flowUlPerSec);
    motionEvidence.volumeUl.store(volumeUl);
    motionEvidence.setInMotion.store(1);
    motionEvidence.changes.fetch_add(1);
}

// A stop line went out to the pump's port.
inline void noteStopSeen() {
    motionEvidence.setInMotion.store(0);
    motionEvidence.stopsSeen.fetch_add(1);
    motionEvidence.changes.fetch_add(1);
}

// The controller's own reports.
inline void noteStartReported() {
    int issued = 1;
    if (motionEvidence.setInMotion.compare_exchange_strong(issued, 2)) motionEvidence.changes.fetch_add(1);
}
inline void noteStopReported() {
    int started = 2;
    (void)motionEvidence.setInMotion.compare_exchange_strong(started, 0);
    motionEvidence.stopsSeen.fetch_add(1);
    motionEvidence.changes.fetch_add(1);
}
