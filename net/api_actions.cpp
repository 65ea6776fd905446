/*
 * Carries out network calls as commands and turns their results into HTTP status codes and JSON.
 * performApiCall sends a stop at once on its own thread; other calls must pass the remote lock and
 * are then handed to the user-interface thread, where act picks the command. The result comes back
 * through a CallContext that the waiting caller owns. Refusals are also kept in lastError, which
 * any thread may read.
 */
#include "net/api_actions.h"

#include <mutex>
#include <nlohmann/json.hpp>

#include "command/audit.h"
#include "command/commands.h"
#include "command/remote_lock.h"
#include "command/unattended_run.h"
#include "core/core.h"
#include "net/api_lock.h"
#include "net/api_runs.h"
#include "net/network_refusal_text.h"
#include "platform/ui/ui.h"
#include "record/run_events.h"

namespace {

// Guards lastError, which is written by request threads and by whoever calls noteApiError.
std::mutex errorLock;
std::string lastError;

cmd::Result act(const ApiRequest& request) {
    switch (request.call) {
    // Requests give flow per minute, the commands take it per second: 600 becomes 10.
    case ApiCall::PumpRun: return cmd::runPump(request.flowUlPerMin / 60.0, request.direction);
    case ApiCall::PumpMove: return cmd::movePump(request.flowUlPerMin / 60.0, request.volumeUl, request.direction);
    case ApiCall::Valve:
        return cmd::moveValve(request.valvePosition, static_cast<ValveDirection>(request.valveDirection),
                              request.valveKind);
    case ApiCall::LoadMethod: return cmd::loadMethodText(request.methodText, request.methodName);
    case ApiCall::CloseMethod: return cmd::closeMethod(request.unsaved);
    // Both calls begin the run the same way; they differ in the reply, where StartRun gives the
    // run's id.
    case ApiCall::Run:
    case ApiCall::StartRun:
        // Nobody watches a run asked for over the network: rows that would not
        // run as written refuse it, where the screen only warns.
        if (std::string rows = rowsThatWillNotRun(); !rows.empty()) {
            // The refusal is audited here because runUnattended is not reached.
            cmd::Result refusal = cmd::refused(cmd::code::methodCheck, std::move(rows));
            cmd::audit("method run: unattended", refusal);
            return refusal;
        }
        // The request's own choice wins, even when it is false; the program's setting applies only
        // when the request leaves it out.
        return runUnattended(request.repetitions,
                             request.continueOnFault.value_or(core.unattendedRunsContinueOnFault.load() != 0));
    case ApiCall::Reset: return cmd::resetMethod();
    case ApiCall::Event: return cmd::methodEvent();
    // PumpStop would end here as well, but performApiCall has dealt with it before.
    default: return cmd::refused(cmd::code::badValue, "no such call");
    }
}

// Lives on the stack of performApiCall, so the function given to runOnUiThread may use it only
// until that call returns.
struct CallContext {
    const ApiRequest* request;
    cmd::Result result;
    std::uint32_t run = 0; // the run the call began
};

// Success answers 200. A refusal answers 409 and carries two codes: "code" from the network
// interface's list and "refusal" from the command layer.
ApiReply replyFor(const cmd::Result& result) {
    using nlohmann::json;
    if (result.done())
        return {200, json{{"ok", true}, {"done", result.text}}.dump(-1, ' ', false, json::error_handler_t::replace)};
    const std::string text = networkRefusalText(result);
    noteApiError(text);
    const std::string_view code = result.code == cmd::code::fileRefused ? api_code::fileRefused : api_code::refused;
    return {409, json{{"code", code}, {"error", text}, {"refusal", result.code}}.dump(
                     -1, ' ', false, json::error_handler_t::replace)};
}

// 201 with the run's id, to follow at /api/runs/{id} and in the run events.
ApiReply runReply(const cmd::Result& result, std::uint32_t run) {
    api_runs::begun(run);
    return {201, nlohmann::json{{"ok", true}, {"done", result.text}, {"id", run},
                                {"location", "/api/runs/" + std::to_string(run)}}
                     .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)};
}

} // namespace

ApiReply performApiCall(const ApiRequest& request) {
    // Stop does not wait for the user-interface thread: the line goes out now,
    // whatever the operator is doing there.
    if (request.call == ApiCall::PumpStop) {
        const cmd::CallerScope caller(request.caller);
        return replyFor(cmd::stop());
    }
    // Under a remote client's lock only the calls that carry its identifier
    // change anything; a stop (above) never waits for it.
    if (const std::optional<cmd::Result> refusal = cmd::remoteLockRefusal(request.lockCarried)) {
        // The refusal happens on this thread, so the caller's scope is opened here and not in the
        // function below.
        const cmd::CallerScope caller(request.caller);
        cmd::audit("remote call under the lock", *refusal);
        noteApiError(refusal->text);
        return lockedOutReply(refusal->text);
    }
    CallContext context{&request, {}};
    const ui::CallOutcome outcome = ui::runOnUiThread(
        [](void* c) {
            auto* call = static_cast<CallContext*>(c);
            // Opened inside the function so that it covers the command on the thread that runs it.
            const cmd::CallerScope caller(call->request->caller);
            call->result = act(*call->request);
            // Read in the same turn of the user-interface thread as the start, before another
            // queued call can begin a run of its own.
            if (call->result.done() && call->request->call == ApiCall::StartRun) call->run = run_events::currentRun();
        },
        &context, apiUiTimeoutMs);
    switch (outcome) {
    case ui::CallOutcome::Done:
        // A StartRun that was refused falls through to the ordinary 409 reply.
        if (request.call == ApiCall::StartRun && context.result.done()) return runReply(context.result, context.run);
        return replyFor(context.result);
    case ui::CallOutcome::DialogOpen:
        // This goes through replyFor, so it becomes the last error; the two 503 answers below do
        // not.
        return replyFor(cmd::refused(cmd::code::dialogOpen, "The operator has a dialog open: " + ui::operatorDialog() +
                                                                ". Try again when it is closed."));
    case ui::CallOutcome::TimedOut:
        return apiError(503, api_code::busy,
                        "the program's windows did not take the call within " +
                            std::to_string(apiUiTimeoutMs / 1000) + " s");
    case ui::CallOutcome::NotServing: break;
    }
    return apiError(503, api_code::closing, "the program is closing");
}

std::string lastApiError() {
    std::lock_guard guard(errorLock);
    // The copy is made while the lock is held, so a later report cannot change the text under the
    // reader.
    return lastError;
}

void noteApiError(std::string text) {
    std::lock_guard guard(errorLock);
    // Each report replaces the one before it; no history is kept.
    lastError = std::move(text);
}
