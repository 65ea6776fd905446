/*
 * Checks the connection first, so a stored lamp is hidden, not cleared, while disconnected.
 */
#include "windows/shown_lamp.h"

#include "command/pump_state.h"
#include "core/core.h"
#include "core/lamp_state.h"

int shownLampState() {
    const cmd::PumpState state = cmd::pumpState();
    if (state == cmd::PumpState::NotConnected || state == cmd::PumpState::Lost) return 0;
    return core.lampState.load();
}
