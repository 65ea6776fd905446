// The port setup.txt names for each device. A port that could not be opened
// at start leaves the channel without one, yet the file keeps naming it until
// the operator chooses a port in Setup, so an adapter missing for one start
// does not erase the configuration. UI thread only.
#pragma once

#include <string>

#include "serial/channel.h"

// The channel's port index could not be opened, and why ("COM49: no device;
// ..."); call before it becomes -1.
void rememberUnopenedPort(const SerialChannel& channel, const char* why);
// The operator chose the channel's port; from now on it is the channel's own.
void forgetUnopenedPort(const SerialChannel& channel);
// The channel's port, or the one it could not open at start while it has none.
int configuredPortIndex(const SerialChannel& channel);
// Why the port it could not open at start did not open; empty when it opened
// or the operator has chosen a port since.
std::string unopenedPortReason(const SerialChannel& channel);
