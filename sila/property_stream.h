// The subscribers of one observable property: each gets the value when it
// subscribes and every change after, and nothing in between.
#pragma once

#include <memory>
#include <mutex>
#include <vector>

#include "sila/call.h"

namespace sila {

class PropertyStream {
public:
    void subscribe(const CallPointer& call, const google::protobuf::Message& current) {
        std::lock_guard held(lock);
        call->send(current);
        dropEnded();
        calls.push_back(call);
    }
    // Sent with the lock held, so no subscriber sees two changes reversed.
    void publish(const google::protobuf::Message& value) {
        std::lock_guard held(lock);
        dropEnded();
        for (const CallPointer& call : calls) call->send(value);
    }
    void endAll() {
        std::lock_guard held(lock);
        for (const CallPointer& call : calls) call->end(grpc::Status::OK);
        calls.clear();
    }

private:
    void dropEnded() {
        std::erase_if(calls, [](const CallPointer& call) { return call->ended(); });
    }
    std::mutex lock;
    std::vector<CallPointer> calls;
};

} // namespace sila
