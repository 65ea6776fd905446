// org.dosel/dispensing/PumpController/v1: the pump through the command layer,
// as the Test window drives it. A fixed move is followed by the controller's
// reports (the delivery tally): its progress runs from the reported start, its
// result is what the tally counted at the reported end.
#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdio>

#include "PumpController.pb.h"
#include "command/commands.h"
#include "command/pump_state.h"
#include "core/controller_init.h"
#include "core/core.h"
#include "core/delivery_tally.h"
#include "core/lamp_state.h"
#include "core/motion.h"
#include "core/motion_state.h"
#include "platform/clock/clock.h"
#include "serial/channel.h"
#include "serial/reconnect.h"
#include "sila/observable_calls.h"
#include "sila/pump_limits.h"
#include "sila/refusal_errors.h"
#include "sila/server_state.h"
#include "sila/watched_property.h"

namespace sila {

namespace {

namespace pump_v1 = sila2::org::dosel::dispensing::pumpcontroller::v1;
constexpr const char* feature = "org.dosel/dispensing/PumpController/v1";

// One SiLA command drives the pump at a time; its flow is the FlowRate shown.
std::atomic<bool> pumpJobActive{false};
// The flow the client asked for, in µl/min, whereas the core keeps its current flow in µl/s. Set
// when a job starts and put back to zero when its watcher sees the end.
std::atomic<double> pumpJobFlowUlPerMin{0.0};
// StopDosage calls so far: a flow ends as asked only when one came since it began.
std::atomic<unsigned> stopDosageCalls{0};

// Fills in this feature. The sila:: is needed, because this one-argument function hides the
// two-argument one from an unqualified call.
std::string qualifiedCommand(std::string_view command) { return sila::qualifiedCommand(feature, command); }

// Six significant digits without trailing zeros: 12.5 stays "12.5", and 33.3333333 becomes
// "33.3333".
std::string volumeText(double volumeUl) {
    std::array<char, 48> out{};
    std::snprintf(out.data(), out.size(), "%.6g", volumeUl);
    return out.data();
}

// The checks before any motion: the command layer knows the windows' own;
// these are the ones only a remote caller needs.
std::optional<cmd::Result> pumpRefusal() {
    // Callers run this on the UI thread in the same closure that starts the motion, so no other
    // work on that thread can start a move between the check and the start.
    if (const cmd::PumpState now = cmd::pumpState();
        now == cmd::PumpState::NotConnected || now == cmd::PumpState::Lost)
        return cmd::refused(cmd::code::noPumpPort, cmd::pumpNotConnectedText());
    // pumpJobActive stays set until the watcher has seen the end of the job. A new command is
    // therefore refused even when the motor has stopped but the earlier execution has not been
    // ended yet.
    if (pumpJobActive.load() || core.motionState.pumpMoving.load() != 0)
        return cmd::refused(cmd::code::pumpMoving, "The pump is moving.");
    if (core.initRunning.load() != 0) return cmd::refused(cmd::code::initialising, "The controller initialisation is running.");
    if (!pumpInitialised())
        return cmd::refused(cmd::code::notInitialised, "The controller has not been initialised since the program started.");
    return std::nullopt;
}

// The command layer's refusal as the feature's error.
grpc::Status errorFor(const cmd::Result& result, std::string_view command) {
    const std::string_view code = result.code;
    // Limit refusals from the command layer name the FlowRate parameter, so the client sees them
    // as the same kind of error as the range checks made before the call was queued.
    if (code == cmd::code::flowAboveLimit || code == cmd::code::flowBelowLimit)
        return validationError(qualifiedParameter(feature, command, "FlowRate"), result.text);
    // A flow of no motor step a second, or a volume of none (the ranges keep
    // both out; the layer has the last word).
    if (code == cmd::code::noMotion)
        return validationError(qualifiedParameter(feature, command, command == "GenerateFlow" ? "FlowRate" : "Volume"),
                               result.text);
    return refusalError(feature, pumpRefusalErrors(), result);
}

// The move ended as lost (the link's hang-up or reply time-out): nobody knows
// how far it went.
grpc::Status connectionLost() {
    // deviceGone() is asked when the error is built, to tell a port that hung up from a controller
    // that fell silent.
    const char* why = deviceGone(core.pump) ? "The pump's port hung up" : "The controller stopped answering";
    return definedError(qualifiedError(feature, "PumpConnectionLost"),
                        std::string(why) + " during the command: the end of its motion was never reported.");
}

// The execution runs and is confirmed; a cancel stops the pump as Stop does,
// and is remembered so its end is told as DosageAborted.
std::shared_ptr<std::atomic<bool>> startDosage(const CallPointer& call, const ExecutionPointer& execution) {
    // Shared between the cancel handler and the watcher, both of which outlive this function.
    // Atomic because the two may run on different threads.
    auto cancelled = std::make_shared<std::atomic<bool>>(false);
    execution->allowCancel([cancelled] {
        // Set before the stop is sent. In the other order the watcher could see the motion end
        // first and take the cancel for a stop from elsewhere.
        cancelled->store(true);
        (void)cmd::stop();
    });
    // The cancel handler is in place before the execution runs and before confirm() gives the
    // client its UUID, so a cancel that comes at once already finds it.
    execution->running();
    confirm(call, execution);
    return cancelled;
}

// Ends the execution as failed but still tells how far it got, for example "stopped after 25 of
// 100 µl". The caller must have worked out dosedUl from the tally first.
void aborted(const ExecutionPointer& execution, double dosedUl, double volumeUl) {
    execution->fail(definedError(qualifiedError(feature, "DosageAborted"),
                                 "The dosage was stopped after " + volumeText(dosedUl) + " of " + volumeText(volumeUl) +
                                     " µl (estimated from the time the motor ran)."));
}

// Follows a fixed move on the watch thread, after every pass: progress from the
// controller's start report, the end at its stop report.
template <class Intermediate, class Responses>
std::function<bool()> followMove(ExecutionPointer execution, double volumeUl, double flowUlPerMin,
                                 double finishedBefore, unsigned lostBefore, std::shared_ptr<std::atomic<bool>> cancelled) {
    // The returned closure cannot change its own copies, so the last value sent lives behind a
    // pointer, which copies of the closure share too. It starts at -1, a volume that never occurs,
    // so that a first value of 0 is sent as well.
    auto lastSent = std::make_shared<double>(-1.0);
    return [=] {
        const double flowUlPerSec = flowUlPerMin / 60.0;
        // A pending volume of zero is taken as the end of the move. This watcher may therefore be
        // added only after movePump() has accepted the move; before that it would report an end at
        // once.
        if (core.deliveryTally.pendingUl.load() != 0.0) {
            // Sent but not yet reported as started: no time is counted, so a slow start does not
            // show as dosed volume.
            if (core.deliveryTally.started.load() == 0) return true;
            // Elapsed milliseconds as seconds. At 600 µl/min, which is 10 µl/s, 2500 ms give 25
            // µl; of 100 µl that is a progress of 0.25 with 7.5 s left.
            const double ran = static_cast<double>(tickCount() - core.deliveryTally.startedAtMs.load()) / 1000.0;
            // The cap matters when the stop report comes later than the calculated time: progress
            // stays at 1 at most and the time left does not go below zero.
            const double dosed = std::min(volumeUl, flowUlPerSec * ran);
            execution->progress(dosed / volumeUl, std::chrono::duration_cast<Execution::Clock::duration>(
                                                      std::chrono::duration<double>((volumeUl - dosed) / flowUlPerSec)));
            // Passes can come faster than the clock ticks; an unchanged volume is not sent again.
            if (dosed != *lastSent) {
                Intermediate intermediate;
                intermediate.mutable_dosedvolume()->set_value(dosed);
                execution->intermediate(intermediate);
                *lastSent = dosed;
            }
            return true;
        }
        // The tally is compared with its value from before the move, so earlier moves do not
        // count. The absolute value gives a positive volume whichever way the total went.
        const double moved = std::abs(core.deliveryTally.finishedUl.load() - finishedBefore);
        // Cleared before the execution ends, so a client that sends its next command on seeing the
        // end is not refused because of this job.
        pumpJobActive.store(false);
        pumpJobFlowUlPerMin.store(0.0);
        // A lost move is tested first, because its true volume is unknown and neither success nor
        // a dosed amount could be claimed. After that, a cancel counts as aborted even if the
        // whole volume was moved. The small tolerance absorbs rounding in the tally: for 100 µl,
        // 99.99999999 still succeeds while 99.9 is aborted.
        if (core.motionState.movesLost.load() != lostBefore) {
            execution->fail(connectionLost());
        } else if (cancelled->load() || moved < volumeUl * (1.0 - 1e-9)) {
            aborted(execution, moved, volumeUl);
        } else {
            Responses responses;
            responses.mutable_dosedvolume()->set_value(moved);
            execution->succeed(responses);
        }
        return false;
    };
}

// Dispense and Aspirate.
template <class Parameters, class Intermediate, class Responses>
void addMove(MethodTable& table, ServerState& state, const char* command, PumpDirection direction) {
    table.add<Parameters>(command, underLock(state), [&state, command, direction](const CallPointer& call,
                                                                                const Parameters& request) {
        // Read anew for each call, since the limits follow the pump chosen in Setup. They are
        // texts, which withinLimits() compares with the number and the messages below quote as
        // they stand.
        const PumpLimits limits = currentPumpLimits();
        const double volume = request.volume().value();
        const double flow = request.flowrate().value();
        // An absent volume would read as 0, so its presence is tested as well as its range.
        if (!request.has_volume() || !withinLimits(volume, limits.minVolumeUl, limits.maxVolumeUl)) {
            call->end(validationError(qualifiedParameter(feature, command, "Volume"),
                                      "The volume must lie within " + limits.minVolumeUl + " and " + limits.maxVolumeUl +
                                          " µl for the pump chosen in Setup."));
            return;
        }
        if (!request.has_flowrate() || !withinLimits(flow, limits.minFlowUlPerMin, limits.maxFlowUlPerMin)) {
            call->end(validationError(qualifiedParameter(feature, command, "FlowRate"),
                                      "The flow must lie within " + limits.minFlowUlPerMin + " and " +
                                          limits.maxFlowUlPerMin + " µl/min for the pump chosen in Setup."));
            return;
        }
        // The ranges are checked before this point so that a bad request is answered without
        // queueing. The rest waits for the UI thread, so it runs on the worker.
        state.worker.post([&state, call, command, direction, volume, flow] {
            double finishedBefore = 0.0;
            unsigned lostBefore = 0;
            const cmd::Result result = onUiThread([&] {
                if (auto refusal = pumpRefusal()) return *refusal;
                // Both baselines are taken before movePump() and in the same closure. Taken after
                // it, a move that ended or was lost at once would already be in them, and the
                // watcher would miss it.
                finishedBefore = core.deliveryTally.finishedUl.load();
                lostBefore = core.motionState.movesLost.load();
                // The command layer takes µl/s: 600 µl/min is passed as 10.
                cmd::Result moved = cmd::movePump(flow / 60.0, volume, direction);
                if (moved.done()) {
                    // Set only for an accepted move. The watcher that clears it is added only
                    // then, so a flag set for a refused move would block every later one.
                    pumpJobActive.store(true);
                    pumpJobFlowUlPerMin.store(flow);
                }
                return moved;
            });
            if (!result.done()) {
                call->end(errorFor(result, command));
                return;
            }
            // The calculated running time, with ten minutes added below for the lifetime of the
            // execution: 100 µl at 600 µl/min give 10 s, so 10 min 10 s in all.
            const auto duration = std::chrono::duration_cast<Execution::Clock::duration>(
                std::chrono::duration<double>(volume / (flow / 60.0)));
            const ExecutionPointer execution =
                state.executions.start(qualifiedCommand(command), duration + std::chrono::minutes(10));
            // Confirmed before the watcher is added, so the client has the UUID before any
            // progress or result is produced.
            const auto cancelled = startDosage(call, execution);
            state.watch.add(followMove<Intermediate, Responses>(execution, volume, flow, finishedBefore, lostBefore, cancelled));
        });
    });
}

// The program's own pump state (command/pump_state.h), in the feature's words.
std::string pumpStateName() {
    // Read once and used in both switches, so the name comes from a single reading. The order sets
    // the precedence: a missing or lost connection hides a running initialisation, and that hides
    // the states below it.
    const cmd::PumpState state = cmd::pumpState();
    switch (state) {
    case cmd::PumpState::NotConnected: return "NotConnected";
    case cmd::PumpState::Lost: return "Lost";
    default: break;
    }
    if (core.initRunning.load() != 0) return "Initialising";
    switch (state) {
    case cmd::PumpState::NotInitialised: return "NotInitialised";
    case cmd::PumpState::MayBeRunning: return "MayBeRunning";
    case cmd::PumpState::MoveSent: return "MoveSent";
    case cmd::PumpState::Moving:
        // Washing is asked before the direction; otherwise a wash would be shown as a plain
        // dispense or aspirate.
        if (core.motionState.washing.load() != 0) return "Washing";
        return core.motionState.lastMoveForward.load() != 0 ? "Dispensing" : "Aspirating";
    default: break;
    }
    // Reached by the states without a case above. The lamp then decides between a pump that waits
    // and one that is ready.
    return static_cast<LampState>(core.lampState.load()) == LampState::Waiting ? "Waiting" : "Ready";
}

// During a job of this feature the flow is the one the client asked for, from the moment the
// command was accepted. Otherwise it is the core's flow while the pump moves, turned into µl/min
// (10 µl/s gives 600), and 0 at rest.
double flowRateNow() {
    if (pumpJobActive.load()) return pumpJobFlowUlPerMin.load();
    return core.motionState.pumpMoving.load() != 0 ? core.currentFlowUlPerSec.load() * 60.0 : 0.0;
}

} // namespace

std::string servedPumpDefinition(std::string_view stored) { return withPumpLimits(stored, currentPumpLimits()); }

void addPumpController(MethodTable& table, ServerState& state) {
    // The Info, Intermediate and Result calls take messages of the framework, whose own file says
    // nothing about this feature. The file is therefore taken from one of the feature's request
    // types.
    const google::protobuf::FileDescriptor* wire = pump_v1::Dispense_Parameters::descriptor()->file();
    addMove<pump_v1::Dispense_Parameters, pump_v1::Dispense_IntermediateResponses, pump_v1::Dispense_Responses>(
        table, state, "Dispense", PumpDirection::Dispense);
    addMove<pump_v1::Aspirate_Parameters, pump_v1::Aspirate_IntermediateResponses, pump_v1::Aspirate_Responses>(
        table, state, "Aspirate", PumpDirection::Aspirate);
    addExecutionCalls(table, state, wire, feature, "Dispense", true);
    addExecutionCalls(table, state, wire, feature, "Aspirate", true);
    // The last argument is false here: the initialisation and the free flow send no intermediate
    // responses.
    addExecutionCalls(table, state, wire, feature, "Initialize", false);
    addExecutionCalls(table, state, wire, feature, "GenerateFlow", false);

    table.add<pump_v1::Initialize_Parameters>("Initialize", underLock(state), [&state](const CallPointer& call, const auto&) {
        state.worker.post([&state, call] {
            const cmd::Result result = onUiThread([] {
                // pumpRefusal() cannot be used here, since it refuses a controller that is not
                // initialised, which is the very state this command is there to change.
                if (pumpJobActive.load() || core.motionState.pumpMoving.load() != 0)
                    return cmd::refused(cmd::code::pumpMoving, "The pump is moving.");
                return cmd::initialisePump();
            });
            if (!result.done()) {
                call->end(errorFor(result, "Initialize"));
                return;
            }
            const ExecutionPointer execution =
                state.executions.start(qualifiedCommand("Initialize"), std::chrono::minutes(10));
            execution->running();
            confirm(call, execution);
            state.watch.add([execution] {
                // While the initialisation runs, progress is the entry reached divided by the
                // number of entries; with half of them done it is 0.5.
                if (core.initRunning.load() != 0) {
                    execution->progress(static_cast<double>(core.initIndex.load()) / initProgramEntries);
                    return true;
                }
                // The end of the run alone does not mean success, so the controller's state
                // decides between the two results.
                if (pumpInitialised()) execution->succeed(pump_v1::Initialize_Responses{});
                else execution->fail(undefinedError("The initialisation did not finish: the controller stopped answering."));
                return false;
            });
        });
    });

    table.add<pump_v1::GenerateFlow_Parameters>(
        "GenerateFlow", underLock(state), [&state](const CallPointer& call, const auto& request) {
            const PumpLimits limits = currentPumpLimits();
            const double flow = request.flowrate().value();
            if (!request.has_flowrate() || !withinLimits(flow, limits.minFlowUlPerMin, limits.maxFlowUlPerMin)) {
                call->end(validationError(qualifiedParameter(feature, "GenerateFlow", "FlowRate"),
                                          "The flow must lie within " + limits.minFlowUlPerMin + " and " +
                                              limits.maxFlowUlPerMin + " µl/min for the pump chosen in Setup."));
                return;
            }
            const std::string& direction = request.direction().value();
            // Compared exactly, including upper and lower case. An empty direction is refused too,
            // so the choice below has only two values to tell apart.
            if (direction != "Dispense" && direction != "Aspirate") {
                call->end(validationError(qualifiedParameter(feature, "GenerateFlow", "Direction"),
                                          "The direction is Dispense or Aspirate."));
                return;
            }
            const PumpDirection way = direction == "Dispense" ? PumpDirection::Dispense : PumpDirection::Aspirate;
            state.worker.post([&state, call, flow, way] {
                unsigned lostBefore = 0;
                unsigned stopsBefore = 0;
                const cmd::Result result = onUiThread([&] {
                    if (auto refusal = pumpRefusal()) return *refusal;
                    lostBefore = core.motionState.movesLost.load();
                    // Taken before the pump starts, so only a StopDosage that comes after this
                    // point can end the flow as asked. With 3 calls before and 4 at the end the
                    // execution succeeds; with 3 at both it is told as aborted.
                    stopsBefore = stopDosageCalls.load();
                    cmd::Result ran = cmd::runPump(flow / 60.0, way);
                    if (ran.done()) {
                        pumpJobActive.store(true);
                        pumpJobFlowUlPerMin.store(flow);
                    }
                    return ran;
                });
                if (!result.done()) {
                    call->end(errorFor(result, "GenerateFlow"));
                    return;
                }
                // A free flow has no calculated duration, so its lifetime is a fixed hour instead
                // of one derived from volume and flow.
                const ExecutionPointer execution =
                    state.executions.start(qualifiedCommand("GenerateFlow"), std::chrono::hours(1));
                const auto cancelled = startDosage(call, execution);
                state.watch.add([execution, cancelled, lostBefore, stopsBefore] {
                    // Moving from the line on; the controller's stop report ends it.
                    if (core.motionState.pumpMoving.load() != 0) return true;
                    // The job is released first, then the cause is chosen in order: a lost link,
                    // the client's cancel, a stop from elsewhere, StopDosage. A flow that was both
                    // cancelled and stopped by StopDosage therefore ends as DosageAborted.
                    pumpJobActive.store(false);
                    pumpJobFlowUlPerMin.store(0.0);
                    // Ended as asked only by StopDosage; any other end is an error.
                    if (core.motionState.movesLost.load() != lostBefore)
                        execution->fail(connectionLost());
                    else if (cancelled->load())
                        execution->fail(definedError(qualifiedError(feature, "DosageAborted"),
                                                     "The flow was cancelled: the pump was stopped."));
                    else if (stopDosageCalls.load() == stopsBefore)
                        execution->fail(definedError(qualifiedError(feature, "DosageAborted"),
                                                     "The flow was stopped by a Stop from elsewhere (the operator, the "
                                                     "network interface or another client), not by StopDosage."));
                    else
                        execution->succeed(pump_v1::GenerateFlow_Responses{});
                    return false;
                });
            });
        });

    // Never waits for the windows: the stop line goes out from here at once.
    table.add<pump_v1::StopDosage_Parameters>("StopDosage", anyCall() /* a stop, under any lock */, [](const CallPointer& call, const auto&) {
        // Counted before the stop is sent, so the flow's watcher cannot see the pump at rest while
        // the count is still the old one.
        stopDosageCalls.fetch_add(1);
        (void)cmd::stop();
        // The reply does not wait for the motor to rest. The end of the motion is told by the
        // execution of the move or flow, where a fixed move cut short ends as DosageAborted.
        call->reply(pump_v1::StopDosage_Responses{});
    });

    table.add<pump_v1::Get_MaxFlowRate_Parameters>("Get_MaxFlowRate", underLock(state), [](const CallPointer& call, const auto&) {
        pump_v1::Get_MaxFlowRate_Responses responses;
        // The limit is kept as text and turned into a number here, from the same source as the
        // range checks, so a client reads the bound its next command is held to.
        responses.mutable_maxflowrate()->set_value(std::strtod(currentPumpLimits().maxFlowUlPerMin.c_str(), nullptr));
        call->reply(responses);
    });
    table.add<pump_v1::Get_MinFlowRate_Parameters>("Get_MinFlowRate", underLock(state), [](const CallPointer& call, const auto&) {
        pump_v1::Get_MinFlowRate_Responses responses;
        responses.mutable_minflowrate()->set_value(std::strtod(currentPumpLimits().minFlowUlPerMin.c_str(), nullptr));
        call->reply(responses);
    });

    addWatchedProperty<pump_v1::Subscribe_PumpState_Parameters>(
        table, state, "Subscribe_PumpState", pumpStateName, [](const std::string& now) {
            pump_v1::Subscribe_PumpState_Responses value;
            value.mutable_pumpstate()->set_value(now);
            return value;
        });
    addWatchedProperty<pump_v1::Subscribe_FlowRate_Parameters>(table, state, "Subscribe_FlowRate", flowRateNow,
                                                                [](double now) {
                                                                    pump_v1::Subscribe_FlowRate_Responses value;
                                                                    value.mutable_flowrate()->set_value(now);
                                                                    return value;
                                                                });
}

} // namespace sila
