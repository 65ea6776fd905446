#include "settings/configured_port.h"

#include <array>

namespace {

// -1 for a channel that opened its port or was never given one.
std::array<int, 2> unopenedPorts{-1, -1};

int& unopenedPort(const SerialChannel& channel) {
    return unopenedPorts[channel.kind == ChannelKind::Pump ? 0 : 1];
}

} // namespace

void rememberUnopenedPort(const SerialChannel& channel) { unopenedPort(channel) = channel.portIndex.load(); }

void forgetUnopenedPort(const SerialChannel& channel) { unopenedPort(channel) = -1; }

int configuredPortIndex(const SerialChannel& channel) {
    const int index = channel.portIndex.load();
    return index != -1 ? index : unopenedPort(channel);
}
