// A device channel as at the start of a run: no port (and none kept for
// setup.txt), an empty ring, nothing being assembled, ready, no countdown
// running.
#pragma once

#include "serial/channel.h"
#include "serial/reconnect.h"
#include "settings/configured_port.h"

inline void resetChannel(SerialChannel& channel) {
    channel.handle = port::nullHandle;
    channel.portIndex = -1;
    forgetUnopenedPort(channel);
    clearQueue(channel);
    channel.ready = 1;
    channel.replyCountdownMs = 0;
    channel.lineLen = 0;
    channel.lastReply.fill('\0');
    resetDeviceWatch();
}
