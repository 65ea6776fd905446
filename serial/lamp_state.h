// What the lamps of the Method and Test windows show: derived from the motion
// flags and the step wait by the communication cycle on every pass.
#pragma once

#include <atomic>

enum class LampState { Aspirating = 1, Dispensing = 2, Waiting = 3, Ready = 4, Washing = 5 };

// A LampState value; written by the communication thread, read by the windows.
extern std::atomic<int> lampState;
