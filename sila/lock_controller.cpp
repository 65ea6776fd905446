// org.silastandard/core/LockController/v1.
#include <algorithm>

#include "LockController.pb.h"
#include "command/audit.h"
#include "sila/feature_definitions.h"
#include "sila/server_state.h"

namespace sila {

namespace {

namespace lock = sila2::org::silastandard::core::lockcontroller::v1;
constexpr const char* feature = "org.silastandard/core/LockController/v1";

} // namespace

void addLockController(MethodTable& table, ServerState& state) {
    table.add<lock::LockServer_Parameters>("LockServer", anyCall(), [&state](const CallPointer& call, const auto& request) {
        if (!request.has_lockidentifier()) {
            call->end(validationError(qualifiedParameter(feature, "LockServer", "LockIdentifier"),
                                      "Give the identifier to lock the server with."));
            return;
        }
        if (!request.has_timeout() || request.timeout().value() < 0) {
            call->end(validationError(qualifiedParameter(feature, "LockServer", "Timeout"),
                                      "The time-out is a number of seconds, 0 or more."));
            return;
        }
        // A century at most: later ends would pass what the clock counts.
        const std::int64_t seconds = std::min<std::int64_t>(request.timeout().value(), 100LL * 365 * 24 * 3600);
        // The identifier is the holder's key: the trail names the holder, not it.
        const std::string action = "lock take: time-out " + std::to_string(seconds) + " s";
        if (state.lock.lock(request.lockidentifier().value(), std::chrono::seconds(seconds)) !=
            ServerLock::Result::Done) {
            cmd::audit(action, cmd::refused("server_already_locked", "The server is already locked."));
            call->end(definedError(qualifiedError(feature, "ServerAlreadyLocked"), "The server is already locked."));
            return;
        }
        cmd::audit(action, cmd::done("The server is locked."));
        call->reply(lock::LockServer_Responses{});
    });
    table.add<lock::UnlockServer_Parameters>("UnlockServer", anyCall(),
                                             [&state](const CallPointer& call, const auto& request) {
                                                 const ServerLock::Result result =
                                                     state.lock.unlock(request.lockidentifier().value());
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
    table.add<lock::Get_IsLocked_Parameters>("Get_IsLocked", anyCall(), [&state](const CallPointer& call, const auto&) {
        lock::Get_IsLocked_Responses value;
        value.mutable_islocked()->set_value(state.lock.locked());
        call->reply(value);
    });
    table.add<lock::Get_FCPAffectedByMetadata_LockIdentifier_Parameters>(
        "Get_FCPAffectedByMetadata_LockIdentifier", anyCall(), [](const CallPointer& call, const auto&) {
            lock::Get_FCPAffectedByMetadata_LockIdentifier_Responses responses;
            for (const FeatureDefinition& definition : featureDefinitions) {
                const std::string_view name = definition.qualifiedIdentifier;
                if (name.find("/SiLAService/") != std::string_view::npos || name.find("/LockController/") != std::string_view::npos)
                    continue;
                responses.add_affectedcalls()->set_value(std::string(name));
            }
            call->reply(responses);
        });
}

} // namespace sila
