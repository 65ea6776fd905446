// A device channel as at the start of a run: no port, an empty ring, nothing
// being assembled, ready, no countdown running.
#pragma once

#include "serial/channel.h"

inline void resetChannel(SerialChannel& channel) {
    channel.handle = port::nullHandle;
    channel.portIndex = -1;
    clearQueue(channel);
    channel.ready = 1;
    channel.replyCountdownMs = 0;
    channel.lineLen = 0;
    channel.lastReply.fill('\0');
}
