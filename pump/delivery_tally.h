// The volume the pump has moved, as the controller was told it: each fixed
// move counts once the controller reports its end. Read by the Run view; the
// words are written by whichever thread issues a move and by the
// communication thread when the controller reports.
#pragma once

#include <atomic>

struct DeliveryTally {
    // Dispensed minus aspirated by the moves that ended, µL.
    std::atomic<double> finishedUl{0.0};
    // The move issued last and not yet ended, signed; 0 when none.
    std::atomic<double> pendingUl{0.0};
};

extern DeliveryTally deliveryTally;

// A fixed move was issued: what its count moves, backlash compensation left out.
void tallyMoveIssued(double signedVolumeUl);
// The controller reported the motor's stop.
void tallyMotionEnded();
// The move will never be reported (a reply time-out).
void tallyMoveLost();
