/*
 * Follows one fixed move at a time from its issue to its reported end and adds the signed volume
 * counted to a running total. A pending volume of 0.0 means that no move is awaited, so start,
 * stop and end reports then change nothing.
 */
#include "core/delivery_tally.h"

#include <algorithm>
#include <cmath>

#include "core/controller_init.h"
#include "core/core.h"
#include "platform/clock/clock.h"


void tallyMoveIssued(double signedVolumeUl, double flowUlPerSec) {
    core.deliveryTally.started.store(0);
    core.deliveryTally.stopIssued.store(0);
    core.deliveryTally.pendingFlowUlPerSec.store(flowUlPerSec);
    // Stored last: whoever finds this volume pending also finds its flow and the cleared flags.
    core.deliveryTally.pendingUl.store(signedVolumeUl);
}

void tallyMotionStarted() {
    // A repeated start report keeps the first start time.
    if (core.deliveryTally.pendingUl.load() == 0.0 || core.deliveryTally.started.load() != 0) return;
    core.deliveryTally.startedAtMs.store(tickCount());
    core.deliveryTally.started.store(1);
}

void tallyStopIssued() {
    if (core.deliveryTally.pendingUl.load() != 0.0) core.deliveryTally.stopIssued.store(1);
}

MotionEnd tallyMotionEnded() {
    // Taking the volume and clearing it in one step keeps a second end report from counting the
    // move again.
    const double pending = core.deliveryTally.pendingUl.exchange(0.0);
    MotionEnd end;
    if (pending == 0.0) return end;
    end.countedUl = pending;
    if (core.deliveryTally.stopIssued.exchange(0) != 0) {
        // Stopped: what ran at the move's flow from its start, never more than the move.
        end.estimated = true;
        end.ranSeconds = core.deliveryTally.started.load() != 0
                             ? static_cast<double>(tickCount() - core.deliveryTally.startedAtMs.load()) / 1000.0
                             : 0.0;
        // With -50 pending at flow 10, 3 s give 30, counted as -30; 8 s give 80, capped to 50. A
        // stop before any reported start counts 0.
        const double ran = std::min(std::abs(pending), core.deliveryTally.pendingFlowUlPerSec.load() * end.ranSeconds);
        end.countedUl = pending > 0.0 ? ran : -ran;
        core.deliveryTally.estimatedUl.store(core.deliveryTally.estimatedUl.load() + end.countedUl);
        core.deliveryTally.estimatedMoves.fetch_add(1);
    }
    core.deliveryTally.started.store(0);
    core.deliveryTally.finishedUl.store(core.deliveryTally.finishedUl.load() + end.countedUl);
    return end;
}

void tallyMoveLost() {
    core.deliveryTally.pendingUl.store(0.0);
    core.deliveryTally.started.store(0);
    core.deliveryTally.stopIssued.store(0);
}

bool tallyAwaitsReportedEnd() { return core.deliveryTally.pendingUl.load() != 0.0 && pumpInitialised(); }
