// At which row the runner waits for Event now, from the runner's own word
// (waitingForEvent): the row it would start next.
#pragma once

// The row (from 1) at which a running method waits for Event now; 0 when it
// does not wait for one. Any thread.
int rowWaitingForEvent();
