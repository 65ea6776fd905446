// Whether, and in which direction, the pump is taken to be moving.
#pragma once

#include <atomic>

struct MotionState {
    std::atomic<int> pumpMoving{0};
    std::atomic<int> lastMoveForward{0};
    std::atomic<int> washing{0};
};

extern MotionState motionState;
