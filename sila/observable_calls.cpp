/*
 * Gives an observable command its shared wire calls. A feature registers them once with
 * addExecutionCalls and confirms each started execution with its UUID; the client's later calls
 * bring that UUID back, and it is looked up in state.executions and handed to the execution.
 */
#include "sila/observable_calls.h"

#include "SiLAFramework.pb.h"

namespace sila {

// "org.dosel/dispensing/MethodRunner/v1" and "RunMethod" give
// "org.dosel/dispensing/MethodRunner/v1/Command/RunMethod". Starting and looking up must both use
// this form, or find will not match.
std::string qualifiedCommand(std::string_view feature, std::string_view command) {
    return std::string(feature) + "/Command/" + std::string(command);
}

void confirm(const CallPointer& call, const ExecutionPointer& execution) {
    sila2::org::silastandard::CommandConfirmation confirmation;
    confirmation.mutable_commandexecutionuuid()->set_value(execution->uuid());
    const auto lifetime =
        std::chrono::duration_cast<std::chrono::nanoseconds>(execution->lifetimeLeft(Execution::Clock::now()));
    confirmation.mutable_lifetimeofexecution()->set_seconds(lifetime.count() / 1000000000);
    confirmation.mutable_lifetimeofexecution()->set_nanos(static_cast<std::int32_t>(lifetime.count() % 1000000000));
    call->reply(confirmation);
}

void addExecutionCalls(MethodTable& table, ServerState& state, const google::protobuf::FileDescriptor* wire,
                       std::string_view feature, std::string_view command, bool intermediate) {
    const std::string qualified = qualifiedCommand(feature, command);
    // Holds its own copy of the name, as the string views need not outlive registration. When
    // nothing is found it ends the call itself, so the handlers do nothing on null.
    auto lookup = [&state, qualified](const CallPointer& call, const std::string& uuid) -> ExecutionPointer {
        ExecutionPointer execution = state.executions.find(qualified, uuid);
        if (!execution)
            call->end(frameworkError(FrameworkError::InvalidCommandExecutionUuid,
                                     "No execution of this command has this UUID."));
        return execution;
    };
    using Uuid = sila2::org::silastandard::CommandExecutionUUID;
    const std::string name(command);
    table.addTo<Uuid>(wire, name + "_Info", anyCall(), [lookup](const CallPointer& call, const Uuid& request) {
        if (const ExecutionPointer execution = lookup(call, request.value())) execution->subscribeInfo(call);
    });
    // Registered only on request, since a method that the wire lacks would be noted as a mistake
    // in the table.
    if (intermediate)
        table.addTo<Uuid>(wire, name + "_Intermediate", anyCall(), [lookup](const CallPointer& call, const Uuid& request) {
            if (const ExecutionPointer execution = lookup(call, request.value())) execution->subscribeIntermediate(call);
        });
    table.addTo<Uuid>(wire, name + "_Result", anyCall(), [lookup](const CallPointer& call, const Uuid& request) {
        if (const ExecutionPointer execution = lookup(call, request.value())) execution->answerResult(call);
    });
}

} // namespace sila
