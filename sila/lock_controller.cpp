// org.silastandard/core/LockController/v1.
#include <algorithm>
#include <google/protobuf/descriptor.h>
#include <string>
#include <vector>

#include "LockController.pb.h"
#include "command/audit.h"
#include "sila/feature_definitions.h"
#include "sila/server_state.h"

namespace sila {

namespace {

namespace lock = sila2::org::silastandard::core::lockcontroller::v1;
constexpr const char* feature = "org.silastandard/core/LockController/v1";

// Compares the whole qualified identifier, so a call that merely begins like a stop does not count
// as one.
bool isStop(std::string_view call) {
    return std::find(stopCalls.begin(), stopCalls.end(), call) != stopCalls.end();
}

// The feature whole when none of its calls is a stop; else its commands and
// properties but the stops, read from its wire (Get_ and Subscribe_ are
// properties, _Info, _Intermediate and _Result belong to their command).
std::vector<std::string> affectedCalls(const FeatureDefinition& definition) {
    const std::string name(definition.qualifiedIdentifier);
    // The added slash ends the version: without it a feature ending in /v1 would also match the
    // stops of one ending in /v10.
    if (std::none_of(stopCalls.begin(), stopCalls.end(),
                     [&](std::string_view stop) { return stop.starts_with(name + "/"); }))
        return {name};
    std::vector<std::string> out;
    const google::protobuf::FileDescriptor* wire =
        google::protobuf::DescriptorPool::generated_pool()->FindFileByName(
            std::string(definition.protoFile));
    // The calls can be read only when the file is linked into the program and holds exactly one
    // service; otherwise the feature is named whole.
    if (wire == nullptr || wire->service_count() != 1) return {name};
    const google::protobuf::ServiceDescriptor* service = wire->service(0);
    for (int i = 0; i < service->method_count(); ++i) {
        const std::string& method = service->method(i)->name();
        std::string qualified;
        // The numbers cut off the prefix, 4 characters for Get_ and 10 for Subscribe_. Get_Level
        // and Subscribe_Level both become /Property/Level, while Move, Move_Info and Move_Result
        // leave just /Command/Move.
        if (method.starts_with("Get_"))
            qualified = name + "/Property/" + method.substr(4);
        else if (method.starts_with("Subscribe_"))
            qualified = name + "/Property/" + method.substr(10);
        else if (method.ends_with("_Info") || method.ends_with("_Intermediate") ||
                 method.ends_with("_Result"))
            continue;
        else
            qualified = name + "/Command/" + method;
        // The search in out drops the second name of a property that can be both read and
        // subscribed to, and keeps the order of the wire.
        if (!isStop(qualified) && std::find(out.begin(), out.end(), qualified) == out.end())
            out.push_back(qualified);
    }
    return out;
}

} // namespace

// The handlers hold state by reference, so it must outlive the table and every call served through
// it.
void addLockController(MethodTable& table, ServerState& state) {
    table.add<lock::LockServer_Parameters>("LockServer", anyCall(), [&state](const CallPointer& call, const auto& request) {
        if (!request.has_lockidentifier()) {
            call->end(validationError(qualifiedParameter(feature, "LockServer", "LockIdentifier"),
                                      "Give the identifier to lock the server with."));
            return;
        }
        // Presence is asked separately because a missing time-out would read as 0, which is a
        // valid value here. A negative one is refused before the cap below, which only limits
        // upwards.
        if (!request.has_timeout() || request.timeout().value() < 0) {
            call->end(validationError(qualifiedParameter(feature, "LockServer", "Timeout"),
                                      "The time-out is a number of seconds, 0 or more."));
            return;
        }
        // A century at most: later ends would pass what the clock counts.
        const std::int64_t seconds = std::min<std::int64_t>(request.timeout().value(), 100LL * 365 * 24 * 3600);
        // The identifier is the holder's key: the trail names the holder, not it.
        const std::string action = "lock take: time-out " + std::to_string(seconds) + " s";
        // The trail shows the time-out after the cap: 4000000000 s asked for is recorded and
        // applied as 3153600000 s. Any result but Done is answered as already locked, so a new way
        // for lock() to fail needs its own branch here.
        if (state.lock.lock(request.lockidentifier().value(), std::chrono::seconds(seconds), *call) !=
            ServerLock::Result::Done) {
            cmd::audit(action, cmd::refused("server_already_locked", "The server is already locked."));
            call->end(definedError(qualifiedError(feature, "ServerAlreadyLocked"), "The server is already locked."));
            return;
        }
        // Both outcomes enter the trail before the client hears of them.
        cmd::audit(action, cmd::done("The server is locked."));
        call->reply(lock::LockServer_Responses{});
    });
    table.add<lock::UnlockServer_Parameters>("UnlockServer", anyCall(),
                                             [&state](const CallPointer& call, const auto& request) {
                                                 // A missing identifier is not refused here as it is
                                                 // in LockServer: protobuf reads an absent field as
                                                 // an empty string, and unlock() judges that like any
                                                 // other.
                                                 const ServerLock::Result result =
                                                     state.lock.unlock(request.lockidentifier().value());
                                                 // The identifier stays out of this entry too. The
                                                 // trail counts whatever is neither Done nor
                                                 // NotLocked as a wrong identifier, while the switch
                                                 // below answers whatever is not one of its two
                                                 // errors as success, so another outcome of unlock()
                                                 // has to be added in both places.
                                                 cmd::audit("lock release",
                                                            result == ServerLock::Result::Done
                                                                ? cmd::done("The server is unlocked.")
                                                                : cmd::refused(result == ServerLock::Result::NotLocked
                                                                                   ? "server_not_locked"
                                                                                   : "invalid_lock_identifier",
                                                                               "The lock was not released."));
                                                 switch (result) {
                                                 case ServerLock::Result::NotLocked:
                                                     call->end(definedError(qualifiedError(feature, "ServerNotLocked"),
                                                                            "The server is not locked."));
                                                     return;
                                                 case ServerLock::Result::WrongIdentifier:
                                                     call->end(definedError(
                                                         qualifiedError(feature, "InvalidLockIdentifier"),
                                                         "The server is locked with another identifier."));
                                                     return;
                                                 default: call->reply(lock::UnlockServer_Responses{});
                                                 }
                                             });
    // Gives the state at the moment of the call; the lock may change before the client acts on the
    // answer. Unlike taking and releasing, reading leaves no audit entry.
    table.add<lock::Get_IsLocked_Parameters>("Get_IsLocked", anyCall(), [&state](const CallPointer& call, const auto&) {
        lock::Get_IsLocked_Responses value;
        value.mutable_islocked()->set_value(state.lock.locked());
        call->reply(value);
    });
    // Tells clients which calls want the lock identifier sent along. The list is built anew from
    // the embedded definitions on each call and does not depend on whether the server is locked.
    table.add<lock::Get_FCPAffectedByMetadata_LockIdentifier_Parameters>(
        "Get_FCPAffectedByMetadata_LockIdentifier", anyCall(), [](const CallPointer& call, const auto&) {
            lock::Get_FCPAffectedByMetadata_LockIdentifier_Responses responses;
            for (const FeatureDefinition& definition : featureDefinitions()) {
                const std::string_view name = definition.qualifiedIdentifier;
                // Naming these two would ask for the identifier even to learn what the server is
                // or to take the lock in the first place. The slashes on both sides match the
                // whole feature name, in whatever version.
                if (name.find("/SiLAService/") != std::string_view::npos || name.find("/LockController/") != std::string_view::npos)
                    continue;
                // A feature without stops adds one entry, its own identifier. One with the
                // commands Move and Halt, where Halt is a stop, adds only /Command/Move under its
                // name, so clients see that stopping needs no identifier.
                for (const std::string& affected : affectedCalls(definition))
                    responses.add_affectedcalls()->set_value(affected);
            }
            call->reply(responses);
        });
}

} // namespace sila
