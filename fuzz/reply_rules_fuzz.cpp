// Any bytes from either device: the reply being assembled keeps its limit and
// the terminal ring its indices. The first byte picks the device; each input
// starts from the channels of a fresh start.
#include <cstdlib>

#include "pump/motion_state.h"
#include "serial/channel.h"
#include "support/channel_reset.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    resetChannel(pump);
    resetChannel(valve);
    resetTerminalRing();
    motionState.pumpMoving = 0;
    motionState.lastMoveForward = 0;
    motionState.washing = 0;
    SerialChannel& channel = (data[0] & 1) ? valve : pump;
    for (std::size_t i = 1; i < size; ++i) {
        acceptByte(channel, static_cast<char>(data[i]));
        if (channel.lineLen < 0 || channel.lineLen > maxLineLen) std::abort();
    }
    const int head = terminalRingHead.load();
    if (head < 0 || head >= terminalRingSlots) std::abort();
    if (channel.ready.load() != 0 && channel.ready.load() != 1) std::abort();
    const int moving = motionState.pumpMoving.load();
    if (moving != 0 && moving != 1) std::abort();
    return 0;
}
