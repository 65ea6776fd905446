// The stream of the network interface: status changes and the events of a
// method run, kept in a short ring of numbered entries that each listener
// reads at its own pace. A listener that falls behind by more than the ring
// skips ahead; one that goes away costs nothing.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "record/run_event.h"

namespace api_events {

// Any thread: one entry of Server-Sent Events ("event: kind", "data: json").
void publish(const std::string& kind, const std::string& json);
// Whether anyone can listen: while false, run events are not published.
void setServing(bool serving);
// The run event with the cells of its record line (the recorder's listener).
void publishRunEvent(const RunEvent& event, const std::vector<std::string>& cells);

// The entries after `seen`, waiting at most `timeoutMs` for one; `seen`
// moves to the last one returned.
std::string takeAfter(std::uint64_t& seen, int timeoutMs);
// The number of the newest entry, to begin from.
std::uint64_t newest();

// Publishes the status whenever it changes, compared every 50 ms while a
// stream is open; with none open the watch sleeps until one is.
void startStatusWatch();
void stopStatusWatch();
// A stream opens and closes.
void listenerJoined();
void listenerLeft();

} // namespace api_events
