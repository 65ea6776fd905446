// Whether the runner waits for Event now, and at which row: the pump stands
// still, the row's wait is over, and the row it starts next is gated.
#pragma once

// The row (from 1) at which a running method waits for Event now; 0 when it
// does not wait for one. Any thread.
int rowWaitingForEvent();
