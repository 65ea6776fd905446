// org.silastandard/core.commands/PauseController/v2.
#include "PauseController.pb.h"
#include "sila/server_state.h"

namespace sila {

namespace {

namespace pause = sila2::org::silastandard::core::commands::pausecontroller::v2;
constexpr const char* feature = "org.silastandard/core.commands/PauseController/v2";

// Builds the whole list of paused executions each time, not a change to it. A new subscriber and a
// later publish therefore send the same kind of value, and an empty list means that nothing is
// paused.
pause::Subscribe_PausedCommands_Responses pausedNow(ServerState& state) {
    pause::Subscribe_PausedCommands_Responses value;
    for (const ExecutionPointer& execution : state.executions.running())
        if (execution->paused()) value.add_pausedcommands()->mutable_uuid()->set_value(execution->uuid());
    return value;
}

// Turns the outcome of a pause or resume into the one answer the call gets. Responses is the empty
// reply type of the calling command, and wrongState is its text for a command already in the state
// asked for.
template <class Responses>
void answer(ServerState& state, const CallPointer& call, Execution::Outcome outcome, const char* wrongState) {
    switch (outcome) {
    case Execution::Outcome::Done:
        // Published before the reply, so the new list is sent to the subscribers before the caller
        // hears that its command was done.
        publishPaused(state);
        call->reply(Responses{});
        return;
    case Execution::Outcome::NotSupported:
        call->end(definedError(qualifiedError(feature, "OperationNotSupported"), "This command cannot pause."));
        return;
    case Execution::Outcome::WrongState:
        call->end(definedError(qualifiedError(feature, "InvalidCommandState"), wrongState));
        return;
    case Execution::Outcome::Refused:
        call->end(definedError(qualifiedError(feature, "InvalidCommandState"),
                               "The run cannot be paused or resumed now: it is not running between its rows."));
        return;
    default:
        // Finished lands here, which is also what both handlers pass when they found no execution
        // for the UUID.
        call->end(definedError(qualifiedError(feature, "InvalidCommandExecutionUUID"),
                               "No running command has this execution UUID."));
    }
}

} // namespace

// Besides the pause and resume above, the watcher of a method run calls this when the run is over,
// so the list is sent anew then.
void publishPaused(ServerState& state) { state.pausedCommands.publish(pausedNow(state)); }

void addPauseController(MethodTable& table, ServerState& state) {
    // The command's pause goes through the windows' thread, so it waits on the
    // server's worker, never on a gRPC thread.
    table.add<pause::Pause_Parameters>("Pause", underLock(state), [&state](const CallPointer& call, const auto& request) {
        // The lookup is made at once and its result is captured by value. The worker then acts on
        // that execution even if other work runs first, and a null one is answered as an unknown
        // UUID.
        const ExecutionPointer execution = state.executions.find({}, request.commandexecutionuuid().uuid().value());
        state.worker.post([&state, call, execution] {
            answer<pause::Pause_Responses>(state, call, execution ? execution->pause() : Execution::Outcome::Finished,
                                           "The command is paused already.");
        });
    });
    table.add<pause::Resume_Parameters>("Resume", underLock(state), [&state](const CallPointer& call, const auto& request) {
        const ExecutionPointer execution = state.executions.find({}, request.commandexecutionuuid().uuid().value());
        state.worker.post([&state, call, execution] {
            answer<pause::Resume_Responses>(state, call, execution ? execution->resume() : Execution::Outcome::Finished,
                                            "The command is not paused.");
        });
    });
    table.add<pause::Subscribe_PausedCommands_Parameters>(
        "Subscribe_PausedCommands", underLock(state),
        [&state](const CallPointer& call, const auto&) { state.pausedCommands.subscribe(call, pausedNow(state)); });
}

} // namespace sila
