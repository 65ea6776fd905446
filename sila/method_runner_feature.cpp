// org.dosel/dispensing/MethodRunner/v1: a method loaded and run through the
// command layer, as Open and Run do; the run followed after every pass.
#include <atomic>
#include <functional>
#include <mutex>
#include <cstring>

#include "MethodRunner.pb.h"
#include "command/caller.h"
#include "command/commands.h"
#include "command/unattended_run.h"
#include "core/core.h"
#include "core/method_runner.h"
#include "method/method_file.h"
#include "method/method_list_line.h"
#include "method/method_table.h"
#include "record/run_events.h"
#include "record/run_recorder.h"
#include "serial/channel.h"
#include "sila/observable_calls.h"
#include "sila/refusal_errors.h"
#include "sila/server_state.h"
#include "sila/watched_property.h"

namespace sila {

namespace {

namespace method_v1 = sila2::org::dosel::dispensing::methodrunner::v1;
constexpr const char* feature = "org.dosel/dispensing/MethodRunner/v1";

grpc::Status errorFor(const cmd::Result& result) { return refusalError(feature, methodRefusalErrors(), result); }

bool ringsEmpty() {
    return core.pump.queueHead.load() == core.pump.queueTail.load() && core.valve.queueHead.load() == core.valve.queueTail.load();
}

bool waitingNow() { return currentMethodMode() == MethodMode::Active && core.waitingForEvent.load() != 0; }

// "  Wait 5  " becomes "Wait 5". Text of spaces alone, or none, gives an empty string before the
// positions are used.
std::string trimmed(const char* text) {
    std::string out(text);
    const std::size_t end = out.find_last_not_of(' ');
    const std::size_t start = out.find_first_not_of(' ');
    return start == std::string::npos ? std::string{} : out.substr(start, end - start + 1);
}

void currentStepOf(int row, method_v1::RunMethod_IntermediateResponses& out) {
    auto* step = out.mutable_currentstep();
    step->mutable_index()->set_value(row + 1);
    step->mutable_action()->set_value(core.methodTable.rows[static_cast<std::size_t>(row)].action.data());
    step->mutable_text()->set_value(trimmed(formatMethodRow(core.methodTable, row).data()));
}

// The run is over: the window is left as Reset and Close leave it, so the
// next run can load its method. The execution ends only then, so a client
// that waits for the end and then drives the pump is not refused by a method
// still open.
void closeAfterRun(ServerState& state, const cmd::Caller& caller, std::function<void()> endExecution) {
    // The client that ran it resets and closes it, for the trail.
    const cmd::CallerScope scope(caller);
    state.worker.post([endExecution = std::move(endExecution)] {
        (void)onUiThread([] {
            if (currentMethodMode() == MethodMode::Active) (void)cmd::resetMethod();
            return cmd::closeMethod(cmd::Unsaved::Discard);
        });
        endExecution();
    });
}

// A method this server loaded whose run call never reached the windows (a
// dialog opened between the two calls, the windows were busy): it is closed at
// the first chance, so it does not hold the Method window against every later
// RunMethod until the operator closes it. Its title, to know it again.
std::atomic<bool> loadLeftBehind{false};
std::mutex leftBehindLock;
std::string leftBehindTitle;

void leaveBehind(const std::string& title) {
    {
        std::lock_guard held(leftBehindLock);
        leftBehindTitle = title;
    }
    loadLeftBehind.store(true);
}

// UI thread. Only the method as this server left it: never one the operator
// opened or edited since.
void closeLoadLeftBehind() {
    if (!loadLeftBehind.exchange(false)) return;
    std::string title;
    {
        std::lock_guard held(leftBehindLock);
        title = leftBehindTitle;
    }
    if (currentMethodMode() != MethodMode::Idle || core.methodModified.load() != 0 ||
        std::string_view(core.methodFileTitle.data()) != title)
        return;
    (void)cmd::closeMethod(cmd::Unsaved::Discard);
}

void closeLoadLeftBehindSoon(ServerState& state) {
    state.worker.post([] {
        const cmd::Result closed = onUiThread([] {
            closeLoadLeftBehind();
            return cmd::done({});
        });
        // Not taken by the windows: the next RunMethod tries again.
        if (!closed.done()) loadLeftBehind.store(true);
    });
}

struct Run {
    ExecutionPointer execution;
    int repetitions = 1;
    int rows = 0;
    int lastStep = -1;
    int lastRepetition = 0;
    int begun = 0;
    cmd::Caller caller; // who asked for the run
};

} // namespace

void addMethodRunner(MethodTable& table, ServerState& state) {
    const google::protobuf::FileDescriptor* wire = method_v1::RunMethod_Parameters::descriptor()->file();
    addExecutionCalls(table, state, wire, feature, "RunMethod", true);
    table.add<method_v1::RunMethod_Parameters>(
        "RunMethod", underLock(state), [&state](const CallPointer& call, const auto& request) {
            const std::int64_t repetitions = request.repetitions().value();
            if (!request.has_repetitions() || repetitions < 0 || repetitions > 1000000) {
                call->end(validationError(qualifiedParameter(feature, "RunMethod", "Repetitions"),
                                          "Repetitions are 0 (until cancelled) to 1000000."));
                return;
            }
            // The name titles the method and its record, as a file's name does.
            const std::string name = request.methodname().value().empty() ? "remote.pmf" : request.methodname().value();
            if (!isMethodTitle(name)) {
                call->end(validationError(qualifiedParameter(feature, "RunMethod", "MethodName"),
                                          "The method name is a file name of at most 80 characters, never a path."));
                return;
            }
            const std::string text = request.methodtext().value();
            state.worker.post([&state, call, text, name, repetitions] {
                int rows = 0;
                // Two calls, as Open and Run are two clicks: what the opening
                // window queued is handled before the run begins.
                cmd::Result result = onUiThread([&] {
                    closeLoadLeftBehind();
                    cmd::Result loaded = cmd::loadMethodText(text, name);
                    rows = core.methodTable.stepCount.load();
                    return loaded;
                });
                std::uint32_t record = 0;
                if (result.done()) {
                    bool runCallRan = false;
                    result = onUiThread([&] {
                        runCallRan = true;
                        // Nobody need watch a client's run: it stops at the first fault.
                        cmd::Result ran = runUnattended(static_cast<int>(repetitions),
                                                        core.unattendedRunsContinueOnFault.load() != 0);
                        if (ran.done()) record = run_events::currentRun();
                        else (void)cmd::closeMethod(cmd::Unsaved::Discard);
                        return ran;
                    });
                    if (!runCallRan) {
                        leaveBehind(name);
                        closeLoadLeftBehindSoon(state);
                    }
                }
                if (!result.done()) {
                    call->end(errorFor(result));
                    return;
                }
                auto run = std::make_shared<Run>();
                run->execution = state.executions.start(qualifiedCommand(feature, "RunMethod"), std::chrono::hours(1));
                run->repetitions = static_cast<int>(repetitions);
                run->rows = rows;
                run->caller = cmd::currentCaller();
                run->execution->allowCancel([] { (void)cmd::stop(); });
                // The operator's own pause: the record says so, Run resumes it.
                run->execution->allowPause([] { return onUiThread([] { return cmd::pauseMethod(); }).done(); },
                                           [] { return onUiThread([] { return cmd::resumeMethod(); }).done(); });
                run->execution->running();
                confirm(call, run->execution);
                state.watch.add([&state, run, record] {
                    const int step = core.currentStep.load();
                    const int repetition = core.repetitionsBegun.load();
                    if (step >= 0 && (step != run->lastStep || repetition != run->lastRepetition)) {
                        run->lastStep = step;
                        run->lastRepetition = repetition;
                        ++run->begun;
                        method_v1::RunMethod_IntermediateResponses current;
                        currentStepOf(step, current);
                        run->execution->intermediate(current);
                        if (run->repetitions > 0 && run->rows > 0)
                            run->execution->progress(static_cast<double>(run->begun) /
                                                     (static_cast<double>(run->rows) * run->repetitions));
                    }
                    if (currentMethodMode() == MethodMode::Active && core.methodFinished.load() == 0) return true;
                    if (currentMethodMode() == MethodMode::Active && !ringsEmpty()) return true;
                    publishPaused(state);
                    // How it ended, read now: the reset and close change it.
                    std::function<void()> endExecution;
                    if (currentMethodMode() == MethodMode::Active) {
                        flushRunRecorder();
                        // This run's record, or none: never an earlier run's.
                        const std::string path = runRecordPath(record);
                        method_v1::RunMethod_Responses responses;
                        responses.mutable_recordfilename()->set_value(path.empty() ? path : path.substr(path.rfind('/') + 1));
                        endExecution = [run, responses] { run->execution->succeed(responses); };
                    } else if (const RunFault fault = lastRunFault(); fault.run == record) {
                        endExecution = [run, error = definedError(qualifiedError(feature, "DeviceFault"),
                                                                  fault.text + " The run is stopped at this fault.")] {
                            run->execution->fail(error);
                        };
                    } else {
                        endExecution = [run] {
                            run->execution->fail(undefinedError("The run was reset before its end: the pump was stopped."));
                        };
                    }
                    closeAfterRun(state, run->caller, std::move(endExecution));
                    return false;
                });
            });
        });
    table.add<method_v1::SignalEvent_Parameters>(
        "SignalEvent", underLock(state), [&state](const CallPointer& call, const auto&) {
            state.worker.post([call] {
                const cmd::Result result = onUiThread([] {
                    if (!waitingNow())
                        return cmd::refused(cmd::code::noEventAwaited, "No method run waits for Event.");
                    return cmd::methodEvent();
                });
                if (result.done()) call->reply(method_v1::SignalEvent_Responses{});
                else call->end(errorFor(result));
            });
        });
    addWatchedProperty<method_v1::Subscribe_WaitingForEvent_Parameters>(
        table, state, "Subscribe_WaitingForEvent", waitingNow, [](bool now) {
            method_v1::Subscribe_WaitingForEvent_Responses value;
            value.mutable_waitingforevent()->set_value(now);
            return value;
        });
}

} // namespace sila
