/*
 * Holds the one instance of the motion flags, all starting at zero.
 */
#include "pump/motion_state.h"

MotionState motionState;
std::atomic<int> motorStartReported{0};
