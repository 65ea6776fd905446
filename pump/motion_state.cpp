#include "pump/motion_state.h"

MotionState motionState;
