// An observable property read from the program's state: a subscriber gets
// its value at once, and the device watch sends it to every subscriber when
// it changes, looked at after the passes that could change it.
#pragma once

#include <memory>
#include <string_view>

#include "sila/property_stream.h"
#include "sila/server_state.h"

namespace sila {

// `read()` gives the value now; `make(value)` the Subscribe_<Property>_Responses.
template <class Parameters, class Read, class Make>
void addWatchedProperty(MethodTable& table, ServerState& state, std::string_view method, Read read, Make make) {
    auto stream = std::make_shared<PropertyStream>();
    table.add<Parameters>(method, underLock(state),
                          [stream, read, make](const CallPointer& call, const auto&) { stream->subscribe(call, make(read())); });
    // Sent on change only; the watch thread alone reads and keeps the last value.
    auto last = std::make_shared<decltype(read())>(read());
    state.watch.add([stream, last, read, make] {
        if (auto now = read(); now != *last) {
            *last = now;
            stream->publish(make(now));
        }
        return true;
    });
}

} // namespace sila
