#include "serial/lamp_state.h"

// Ready until the first pass has looked at the pump.
std::atomic<int> lampState{static_cast<int>(LampState::Ready)};
