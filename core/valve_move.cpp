#include "core/valve_move.h"

#include "core/core.h"
#include "serial/channel.h"

// With no port open the remembered position and kind stay as they were, since the valve did not
// get the line.
void queueValveMove(int position, int direction, ValveKind kind) {
    const ValveLine line = formatValveLine(position, direction, kind);
    const port::Handle handle = core.valve.handle.load();
    enqueueLine(line.view(), handle);
    if (handle == port::nullHandle) return;
    core.lastValvePosition.store(position);
    core.lastValveTwoPosition.store(kind == ValveKind::TwoPosition ? 1 : 0);
}
