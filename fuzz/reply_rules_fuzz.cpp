// Any bytes from either device, byte by byte against what the rules must
// keep: the reply being assembled keeps its limit and the terminal ring its
// indices; only the pump's markers change the motion flag ("~" sets it, "|"
// clears it, each at once); a prompt ends a wait only at the start of a line
// and is no part of it; a carriage return ends the line. The first byte picks
// the device; each input starts from the channels of a fresh start.
#include <algorithm>
#include <cstdlib>

#include "core/core.h"
#include "core/motion_state.h"
#include "serial/channel.h"
#include "support/channel_reset.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    resetChannel(core.pump);
    resetChannel(core.valve);
    resetTerminalRing();
    core.motionState.pumpMoving = 0;
    core.motionState.lastMoveForward = 0;
    core.motionState.washing = 0;
    SerialChannel& channel = (data[0] & 1) ? core.valve : core.pump;
    const bool isPump = &channel == &core.pump;
    for (std::size_t i = 1; i < size; ++i) {
        const char byte = static_cast<char>(data[i]);
        const int lengthBefore = channel.lineLen;
        const int movingBefore = core.motionState.pumpMoving.load();
        // As while a line waits for its answer: what ends the wait shows.
        channel.ready = 0;
        acceptByte(channel, byte);

        const int moving = core.motionState.pumpMoving.load();
        const int movingExpected = isPump && byte == '~' ? 1 : isPump && byte == '|' ? 0 : movingBefore;
        if (moving != movingExpected) std::abort();

        const bool prompt = isPump && (byte == '>' || byte == '?') && lengthBefore == 0;
        if ((channel.ready.load() == 1) != (byte == '\r' || prompt)) std::abort();
        const int lengthExpected = byte == '\r' || prompt ? 0
                                   : byte == '\n'        ? lengthBefore
                                                         : std::min(lengthBefore + 1, maxLineLen);
        if (channel.lineLen != lengthExpected) std::abort();
    }
    // The terminal ring's indices stay inside it: it empties within its length.
    std::array<char, slotSize> reply{};
    int taken = 0;
    while (takeTerminalReply(reply))
        if (++taken > terminalRingSlots) std::abort();
    return 0;
}
