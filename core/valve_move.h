// A valve step's move, sent and remembered.
#pragma once

#include "valve/valve_commands.h"

// Queues the line on the valve link and remembers the position sent; dropped
// when no valve port is open.
void queueValveMove(int position, int direction, ValveKind kind);
