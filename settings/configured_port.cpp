/*
 * Remembers, per channel, the port index that failed to open and the reason, as a fallback for a
 * channel whose own index is -1.
 */
#include "settings/configured_port.h"

#include <array>

namespace {

// -1 for a channel that opened its port or was never given one.
std::array<int, 2> unopenedPorts{-1, -1};
std::array<std::string, 2> unopenedReasons;

std::size_t slotOf(const SerialChannel& channel) { return channel.kind == ChannelKind::Pump ? 0 : 1; }
int& unopenedPort(const SerialChannel& channel) { return unopenedPorts[slotOf(channel)]; }

} // namespace

void rememberUnopenedPort(const SerialChannel& channel, const char* why) {
    unopenedPort(channel) = channel.portIndex.load();
    unopenedReasons[slotOf(channel)] = why;
}

void forgetUnopenedPort(const SerialChannel& channel) {
    unopenedPort(channel) = -1;
    unopenedReasons[slotOf(channel)].clear();
}

std::string unopenedPortReason(const SerialChannel& channel) {
    return unopenedPort(channel) != -1 ? unopenedReasons[slotOf(channel)] : std::string();
}

int configuredPortIndex(const SerialChannel& channel) {
    const int index = channel.portIndex.load();
    // The channel's own port wins: with 49 remembered, a channel at -1 gives 49, but a channel at
    // 3 gives 3.
    return index != -1 ? index : unopenedPort(channel);
}
