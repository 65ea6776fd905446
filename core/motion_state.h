// Whether, and in which direction, the pump is taken to be moving.
#pragma once

#include <atomic>

struct MotionState {
    std::atomic<int> pumpMoving{0};
    std::atomic<int> lastMoveForward{0};
    std::atomic<int> washing{0};
    // Moves ended as lost since the start: a caller that follows a move tells
    // a lost end from a stop by it.
    std::atomic<unsigned> movesLost{0};
};

// The move in progress will never be reported: its device hung up or did not
// answer. It ends as lost for every caller at once: no motion, no pending
// count, no end awaited. The pump's link tells it (serial/device_events.h).
void endMotionLost();
