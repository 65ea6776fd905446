// org.silastandard/core.commands/CancelController/v1.
#include "CancelController.pb.h"
#include "sila/server_state.h"

namespace sila {

namespace {

namespace cancel = sila2::org::silastandard::core::commands::cancelcontroller::v1;
constexpr const char* feature = "org.silastandard/core.commands/CancelController/v1";

} // namespace

// The handlers hold `state` by reference, so it must stay alive for as long as the table can still
// call them.
void addCancelController(MethodTable& table, ServerState& state) {
    table.add<cancel::CancelCommand_Parameters>(
        "CancelCommand", anyCall() /* a stop, under any lock */, [&state](const CallPointer& call, const auto& request) {
            const ExecutionPointer execution = state.executions.find({}, request.commandexecutionuuid().uuid().value());
            // A UUID that finds no execution counts as Finished, so an unknown command and one
            // already over share the default branch and get the same InvalidCommandExecutionUUID
            // error.
            switch (execution ? execution->cancel() : Execution::Outcome::Finished) {
            case Execution::Outcome::Done: call->reply(cancel::CancelCommand_Responses{}); return;
            case Execution::Outcome::NotSupported:
                call->end(definedError(qualifiedError(feature, "OperationNotSupported"),
                                       "This command cannot be cancelled."));
                return;
            default:
                call->end(definedError(qualifiedError(feature, "InvalidCommandExecutionUUID"),
                                       "No running command has this execution UUID."));
            }
        });
    table.add<cancel::CancelAll_Parameters>("CancelAll", anyCall() /* a stop, under any lock */, [&state](const CallPointer& call, const auto&) {
        // The outcomes are dropped: with three executions listed and one that answers
        // NotSupported, the other two are still asked to cancel and the client still gets the
        // plain response, sent once the loop is through.
        for (const ExecutionPointer& execution : state.executions.running()) (void)execution->cancel();
        call->reply(cancel::CancelAll_Responses{});
    });
}

} // namespace sila
