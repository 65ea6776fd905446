#include "pump/delivery_tally.h"

DeliveryTally deliveryTally;

void tallyMoveIssued(double signedVolumeUl) { deliveryTally.pendingUl.store(signedVolumeUl); }

void tallyMotionEnded() {
    const double pending = deliveryTally.pendingUl.exchange(0.0);
    if (pending != 0.0) deliveryTally.finishedUl.store(deliveryTally.finishedUl.load() + pending);
}

void tallyMoveLost() { deliveryTally.pendingUl.store(0.0); }
