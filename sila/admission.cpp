/*
 * Builds the checks a method is registered with: two of them return a function from a call to a
 * status, the third returns an empty one.
 */
#include <algorithm>

#include "sila/server_state.h"

namespace sila {

Admission noMetadata() {
    return [](const Call& call) {
        const bool carries = std::any_of(call.clientMetadata().begin(), call.clientMetadata().end(),
                                         [](const auto& entry) {
                                             const std::string_view key(entry.first.data(), entry.first.size());
                                             // Both ends must match, so gRPC's ordinary headers,
                                             // such as user-agent, do not count as metadata here.
                                             return key.starts_with("sila-") && key.ends_with("-bin");
                                         });
        if (!carries) return grpc::Status::OK;
        return frameworkError(FrameworkError::NoMetadataAllowed, "SiLAService calls take no metadata.");
    };
}

Admission underLock(ServerState& state) {
    return [&state](const Call& call) { return state.lock.admit(call); };
}

Admission anyCall() { return {}; }

} // namespace sila
