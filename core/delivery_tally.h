// The volume the pump has moved, as the controller was told it: each fixed
// move counts once the controller reports its end. A move stopped before its
// end counts what ran: the time from the controller's start to its stop at the
// move's flow, at most the move, marked estimated. Read by the Run view; the
// words are written by whichever thread issues a move or a stop and by the
// communication thread when the controller reports.
#pragma once

#include <atomic>
#include <cstdint>

// What a reported stop counted.
struct MotionEnd {
    double countedUl = 0.0; // signed, as the move
    bool estimated = false; // stopped before its end: counted from the time it ran
    double ranSeconds = 0.0;
};

// A fixed move was issued: what its count moves, backlash compensation left
// out, and its flow.
void tallyMoveIssued(double signedVolumeUl, double flowUlPerSec);
// The controller reported the motor's start.
void tallyMotionStarted();
// A stop line was queued.
void tallyStopIssued();
// The controller reported the motor's stop.
MotionEnd tallyMotionEnded();
// The move will never be reported (a reply time-out).
void tallyMoveLost();
// A fixed move is under way whose end the controller will report: its resident
// program runs on the pump's port.
[[nodiscard]] bool tallyAwaitsReportedEnd();
