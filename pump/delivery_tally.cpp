/*
 * Counts a move's volume when its end is reported, not when it is issued. A nonzero pendingUl
 * marks a move under way; start, stop and end reports without one change nothing in the totals.
 * tallyMotionEnded sets it back to 0 and adds the full or estimated volume to finishedUl, while
 * tallyMoveLost drops it uncounted.
 */
#include "pump/delivery_tally.h"

#include <algorithm>
#include <cmath>

#include "platform/clock/clock.h"
#include "pump/controller_init.h"

DeliveryTally deliveryTally;

void tallyMoveIssued(double signedVolumeUl, double flowUlPerSec) {
    deliveryTally.started.store(0);
    deliveryTally.stopIssued.store(0);
    deliveryTally.pendingFlowUlPerSec.store(flowUlPerSec);
    // Stored last, since a nonzero value makes the other calls act on the flow and flags set
    // above.
    deliveryTally.pendingUl.store(signedVolumeUl);
}

void tallyMotionStarted() {
    // A repeated start report keeps the first start time.
    if (deliveryTally.pendingUl.load() == 0.0 || deliveryTally.started.load() != 0) return;
    deliveryTally.startedAtMs.store(tickCount());
    deliveryTally.started.store(1);
}

void tallyStopIssued() {
    if (deliveryTally.pendingUl.load() != 0.0) deliveryTally.stopIssued.store(1);
}

MotionEnd tallyMotionEnded() {
    // Taking the value and zeroing it in one operation makes a second end report count nothing.
    const double pending = deliveryTally.pendingUl.exchange(0.0);
    MotionEnd end;
    if (pending == 0.0) return end;
    end.countedUl = pending;
    if (deliveryTally.stopIssued.exchange(0) != 0) {
        // Stopped: what ran at the move's flow from its start, never more than the move.
        end.estimated = true;
        end.ranSeconds = deliveryTally.started.load() != 0
                             ? static_cast<double>(tickCount() - deliveryTally.startedAtMs.load()) / 1000.0
                             : 0.0;
        // A move of -500 µL at 50 µL/s stopped after 4 s ran 200, so it counts as -200. Without a
        // reported start it counts as 0.
        const double ran = std::min(std::abs(pending), deliveryTally.pendingFlowUlPerSec.load() * end.ranSeconds);
        end.countedUl = pending > 0.0 ? ran : -ran;
        deliveryTally.estimatedUl.store(deliveryTally.estimatedUl.load() + end.countedUl);
        deliveryTally.estimatedMoves.fetch_add(1);
    }
    deliveryTally.started.store(0);
    deliveryTally.finishedUl.store(deliveryTally.finishedUl.load() + end.countedUl);
    return end;
}

void tallyMoveLost() {
    deliveryTally.pendingUl.store(0.0);
    deliveryTally.started.store(0);
    deliveryTally.stopIssued.store(0);
}

bool tallyAwaitsReportedEnd() { return deliveryTally.pendingUl.load() != 0.0 && pumpInitialised(); }
