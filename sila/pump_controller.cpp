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
#include "platform/clock/clock.h"
#include "pump/controller_init.h"
#include "pump/delivery_tally.h"
#include "pump/motion.h"
#include "pump/motion_state.h"
#include "serial/channel.h"
#include "serial/lamp_state.h"
#include "sila/observable_calls.h"
#include "sila/pump_limits.h"
#include "sila/server_state.h"
#include "sila/watched_property.h"

namespace sila {

namespace {

namespace pump_v1 = sila2::org::dosel::dispensing::pumpcontroller::v1;
constexpr const char* feature = "org.dosel/dispensing/PumpController/v1";
// The codes this file adds to those of the command layer. errorFor tests this one by name, while
// busy has no test there and reaches PumpBusy through the general refusal at its end.
constexpr std::string_view notInitialised = "not_initialised";
constexpr std::string_view busy = "pump_busy";

// One SiLA command drives the pump at a time; its flow is the FlowRate shown.
std::atomic<bool> pumpJobActive{false};
// In µl/min, as the client gave it; the command layer is handed µl/s, hence the divisions by 60
// below.
std::atomic<double> pumpJobFlowUlPerMin{0.0};

// Hides the two-argument function of the enclosing namespace, so the call inside must name sila::
// in full.
std::string qualifiedCommand(std::string_view command) { return sila::qualifiedCommand(feature, command); }

// Six significant digits for messages: 12.3456789 reads "12.3457".
std::string volumeText(double volumeUl) {
    std::array<char, 48> out{};
    std::snprintf(out.data(), out.size(), "%.6g", volumeUl);
    return out.data();
}

// The checks before any motion: the command layer knows the windows' own;
// these are the ones only a remote caller needs.
std::optional<cmd::Result> pumpRefusal() {
    // The order decides which error a caller sees: without a port the answer is PumpNotConnected,
    // even if the controller is not initialised either. Callers run this in the same onUiThread
    // step that starts the motor, so the answer still holds when the move is sent.
    if (pump.handle.load() == port::nullHandle)
        return cmd::refused(cmd::code::noPumpPort, "The pump has no serial port open.");
    // Both tests are needed. pumpMoving also covers motion begun from the windows, and
    // pumpJobActive covers a remote job already accepted whose motion has not been reported yet.
    if (pumpJobActive.load() || motionState.pumpMoving.load() != 0)
        return cmd::refused(busy, "The pump is moving.");
    if (initRunning.load() != 0) return cmd::refused(cmd::code::initialising, "The controller initialisation is running.");
    if (!pumpInitialised())
        return cmd::refused(notInitialised, "The controller has not been initialised since the program started.");
    return std::nullopt;
}

// The command layer's refusal as the feature's error.
grpc::Status errorFor(const cmd::Result& result, std::string_view command) {
    std::string text = result.text;
    if (!result.reason.empty()) text += "\n" + result.reason;
    // The particular codes are tested first and the general refusal last, as a refusal tested
    // earlier would turn every one of them into PumpBusy.
    const std::string_view code = result.code;
    if (code == cmd::code::noPumpPort) return definedError(qualifiedError(feature, "PumpNotConnected"), text);
    if (code == notInitialised) return definedError(qualifiedError(feature, "PumpNotInitialised"), text);
    if (code == cmd::code::flowAboveLimit || code == cmd::code::flowBelowLimit)
        return validationError(qualifiedParameter(feature, command, "FlowRate"), text);
    // A flow of no motor step a second, or a volume of none (the ranges keep
    // both out; the layer has the last word).
    if (code == cmd::code::noMotion)
        return validationError(qualifiedParameter(feature, command, command == "GenerateFlow" ? "FlowRate" : "Volume"),
                               text);
    // Reached by busy, by a running initialisation and by any refusal without a line of its own
    // above.
    if (result.refused()) return definedError(qualifiedError(feature, "PumpBusy"), text);
    // Neither done nor refused: the command was let through but failed, for which the feature
    // defines no error.
    return undefinedError(text);
}

// The execution runs and is confirmed; a cancel stops the pump as Stop does,
// and is remembered so its end is told as DosageAborted.
std::shared_ptr<std::atomic<bool>> startDosage(const CallPointer& call, const ExecutionPointer& execution) {
    // Shared between the cancel handler and the follower on the watch thread, both of which
    // outlive this function.
    auto cancelled = std::make_shared<std::atomic<bool>>(false);
    execution->allowCancel([cancelled] {
        // Set before the stop goes out, so a follower that sees the pump standing because of this
        // cancel finds the flag already true.
        cancelled->store(true);
        (void)cmd::stop();
    });
    // The cancel handler is in place and the execution is running before confirm gives the client
    // the UUID, so a cancel sent straight after the confirmation has something to act on.
    execution->running();
    confirm(call, execution);
    return cancelled;
}

// Both volumes are in µl; 40 of 100 gives "stopped after 40 of 100 µl".
void aborted(const ExecutionPointer& execution, double dosedUl, double volumeUl) {
    execution->fail(definedError(qualifiedError(feature, "DosageAborted"),
                                 "The dosage was stopped after " + volumeText(dosedUl) + " of " + volumeText(volumeUl) +
                                     " µl (estimated from the time the motor ran)."));
}

// Follows a fixed move on the watch thread, after every pass: progress from the
// controller's start report, the end at its stop report.
template <class Intermediate, class Responses>
std::function<bool()> followMove(ExecutionPointer execution, double volumeUl, double flowUlPerMin,
                                 double finishedBefore, std::shared_ptr<std::atomic<bool>> cancelled) {
    // No dosed volume is negative, so the first one is sent even when it is 0. The value sits
    // behind a pointer because the lambda's own captures are constant and copies of the function
    // must share it.
    auto lastSent = std::make_shared<double>(-1.0);
    return [=] {
        const double flowUlPerSec = flowUlPerMin / 60.0;
        // A pending volume means the move is still open: either waiting for the start report or
        // running. True asks for another pass, and nothing is reported until the start is known.
        if (deliveryTally.pendingUl.load() != 0.0) {
            if (deliveryTally.started.load() == 0) return true;
            const double ran = static_cast<double>(tickCount() - deliveryTally.startedAtMs.load()) / 1000.0;
            // An estimate from time alone. At 600 µl/min, which is 10 µl/s, a move of 100 µl that
            // started 4000 ms ago has dosed 40 µl: progress 0.4, with 60 / 10 = 6 s left. The cap
            // at volumeUl keeps progress from passing 1 and the time left from going negative when
            // the stop report comes late.
            const double dosed = std::min(volumeUl, flowUlPerSec * ran);
            execution->progress(dosed / volumeUl, std::chrono::duration_cast<Execution::Clock::duration>(
                                                      std::chrono::duration<double>((volumeUl - dosed) / flowUlPerSec)));
            // Once the estimate has reached the cap it no longer changes, and the same volume is
            // not sent again on every pass.
            if (dosed != *lastSent) {
                Intermediate intermediate;
                intermediate.mutable_dosedvolume()->set_value(dosed);
                execution->intermediate(intermediate);
                *lastSent = dosed;
            }
            return true;
        }
        // finishedUl is a running total, so the move's own share is the difference from the
        // reading taken before it began. The absolute value makes it positive whichever way the
        // total went.
        const double moved = std::abs(deliveryTally.finishedUl.load() - finishedBefore);
        // The job is released before the outcome is told, so a client that answers the result with
        // its next move is not refused because of this flag.
        pumpJobActive.store(false);
        pumpJobFlowUlPerMin.store(0.0);
        if (moved == 0.0) {
            execution->fail(undefinedError("The controller did not report the end of the move: it stopped answering."));
        } else if (cancelled->load() || moved < volumeUl * (1.0 - 1e-9)) {
            // A cancel counts as aborted even if the full volume was delivered. Otherwise the
            // shortfall decides, with a billionth allowed for rounding: for 100 µl anything below
            // 99.9999999 is aborted. This also catches a stop that did not come through this
            // execution.
            aborted(execution, moved, volumeUl);
        } else {
            // The result carries the counted volume, not the requested one.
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
    // Checks that need only the request are made here and end the call at once; everything that
    // touches the pump is posted to the worker, so this handler does not wait for the UI thread.
    table.add<Parameters>(command, underLock(state), [&state, command, direction](const CallPointer& call,
                                                                                const Parameters& request) {
        // Read anew for each call, so another pump chosen in Setup applies from the next call on.
        const PumpLimits limits = currentPumpLimits();
        const double volume = request.volume().value();
        const double flow = request.flowrate().value();
        // An absent field reads as 0 in protobuf rather than failing, so presence is tested on its
        // own and does not depend on the lower limit.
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
        state.worker.post([&state, call, command, direction, volume, flow] {
            double finishedBefore = 0.0;
            // Check, tally reading and start form one step on the UI thread. Split up, a move from
            // a window could slip in between the check and the start.
            const cmd::Result result = onUiThread([&] {
                if (auto refusal = pumpRefusal()) return *refusal;
                // Must be read before the move starts; read afterwards, it could already include
                // part of this move and the result would come out short.
                finishedBefore = deliveryTally.finishedUl.load();
                cmd::Result moved = cmd::movePump(flow / 60.0, volume, direction);
                if (moved.done()) {
                    // Set only when the move was accepted. A refused call must leave these alone,
                    // as they may describe the job that is running.
                    pumpJobActive.store(true);
                    pumpJobFlowUlPerMin.store(flow);
                }
                return moved;
            });
            // A refused call ends here, before an execution exists, so the client gets an error
            // and no UUID.
            if (!result.done()) {
                call->end(errorFor(result, command));
                return;
            }
            // The expected run time: 100 µl at 600 µl/min is 100 / 10 = 10 s. The execution's
            // lifetime is that plus ten minutes, 10 min 10 s here.
            const auto duration = std::chrono::duration_cast<Execution::Clock::duration>(
                std::chrono::duration<double>(volume / (flow / 60.0)));
            const ExecutionPointer execution =
                state.executions.start(qualifiedCommand(command), duration + std::chrono::minutes(10));
            const auto cancelled = startDosage(call, execution);
            // Added last, because the first pass may already end the execution, which has to be
            // running and confirmed by then.
            state.watch.add(followMove<Intermediate, Responses>(execution, volume, flow, finishedBefore, cancelled));
        });
    });
}

std::string pumpStateName() {
    // A missing port and a running initialisation outrank the lamp, whose last state could
    // otherwise be shown for a pump that is not available.
    if (pump.handle.load() == port::nullHandle) return "NotConnected";
    if (initRunning.load() != 0) return "Initialising";
    switch (static_cast<LampState>(lampState.load())) {
    case LampState::Aspirating: return "Aspirating";
    case LampState::Dispensing: return "Dispensing";
    case LampState::Waiting: return "Waiting";
    case LampState::Washing: return "Washing";
    // Every other lamp state is told as Ready.
    default: return "Ready";
    }
}

double flowRateNow() {
    // A remote job shows the flow it was asked for. Otherwise the flow set for the motor counts
    // while the pump moves, turned from µl/s to µl/min (5 becomes 300), and a standing pump shows
    // 0.
    if (pumpJobActive.load()) return pumpJobFlowUlPerMin.load();
    return motionState.pumpMoving.load() != 0 ? currentFlowUlPerSec.load() * 60.0 : 0.0;
}

} // namespace

// Uses the limits in force at the moment of the call, so the ranges a client reads are those its
// calls are checked against.
std::string servedPumpDefinition(std::string_view stored) { return withPumpLimits(stored, currentPumpLimits()); }

void addPumpController(MethodTable& table, ServerState& state) {
    // Any message of the feature would do here, as they all lead to the same file descriptor.
    const google::protobuf::FileDescriptor* wire = pump_v1::Dispense_Parameters::descriptor()->file();
    addMove<pump_v1::Dispense_Parameters, pump_v1::Dispense_IntermediateResponses, pump_v1::Dispense_Responses>(
        table, state, "Dispense", PumpDirection::Dispense);
    addMove<pump_v1::Aspirate_Parameters, pump_v1::Aspirate_IntermediateResponses, pump_v1::Aspirate_Responses>(
        table, state, "Aspirate", PumpDirection::Aspirate);
    // The last argument says whether intermediate responses exist: the two moves send the dosed
    // volume, the other two commands send none.
    addExecutionCalls(table, state, wire, feature, "Dispense", true);
    addExecutionCalls(table, state, wire, feature, "Aspirate", true);
    addExecutionCalls(table, state, wire, feature, "Initialize", false);
    addExecutionCalls(table, state, wire, feature, "GenerateFlow", false);

    table.add<pump_v1::Initialize_Parameters>("Initialize", underLock(state), [&state](const CallPointer& call, const auto&) {
        state.worker.post([&state, call] {
            // pumpRefusal cannot be used here, since it turns away a controller that is not
            // initialised, the very state this command is there to change. Only motion is checked
            // before the command layer decides.
            const cmd::Result result = onUiThread([] {
                if (pumpJobActive.load() || motionState.pumpMoving.load() != 0)
                    return cmd::refused(busy, "The pump is moving.");
                return cmd::initialisePump();
            });
            if (!result.done()) {
                call->end(errorFor(result, "Initialize"));
                return;
            }
            const ExecutionPointer execution =
                state.executions.start(qualifiedCommand("Initialize"), std::chrono::minutes(10));
            // Started without startDosage, so no cancel handler is set and an initialisation
            // cannot be cancelled as a dosage can.
            execution->running();
            confirm(call, execution);
            state.watch.add([execution] {
                if (initRunning.load() != 0) {
                    // The cast keeps this from being an integer division: entry 3 of a program of
                    // 12 would give 0.25, not 0.
                    execution->progress(static_cast<double>(initIndex.load()) / initProgramEntries);
                    return true;
                }
                // The running flag falls on success and on failure alike, so the outcome is asked
                // for separately.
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
            // Compared exactly, capitals included. A direction left out reads as empty text and is
            // rejected here too, so the choice below has only two cases.
            if (direction != "Dispense" && direction != "Aspirate") {
                call->end(validationError(qualifiedParameter(feature, "GenerateFlow", "Direction"),
                                          "The direction is Dispense or Aspirate."));
                return;
            }
            const PumpDirection way = direction == "Dispense" ? PumpDirection::Dispense : PumpDirection::Aspirate;
            state.worker.post([&state, call, flow, way] {
                const cmd::Result result = onUiThread([&] {
                    if (auto refusal = pumpRefusal()) return *refusal;
                    // No volume is given, so nothing but a stop ends this motion and there is no
                    // tally to compare at the end.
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
                // The run time is unknown in advance, so the lifetime is a fixed hour instead of
                // one computed from a volume.
                const ExecutionPointer execution =
                    state.executions.start(qualifiedCommand("GenerateFlow"), std::chrono::hours(1));
                const auto cancelled = startDosage(call, execution);
                state.watch.add([execution, cancelled] {
                    // Moving from the line on; the controller's stop report ends it.
                    if (motionState.pumpMoving.load() != 0) return true;
                    // Released before the outcome is told, for the same reason as in followMove.
                    pumpJobActive.store(false);
                    pumpJobFlowUlPerMin.store(0.0);
                    // Only a cancel of this execution counts as aborted. Stopped in another way,
                    // such as by StopDosage, the flow succeeds, because it had no volume to fall
                    // short of.
                    if (cancelled->load())
                        execution->fail(definedError(qualifiedError(feature, "DosageAborted"),
                                                     "The flow was cancelled: the pump was stopped."));
                    else
                        execution->succeed(pump_v1::GenerateFlow_Responses{});
                    return false;
                });
            });
        });

    // Never waits for the windows: the stop line goes out from here at once.
    table.add<pump_v1::StopDosage_Parameters>("StopDosage", underLock(state), [](const CallPointer& call, const auto&) {
        (void)cmd::stop();
        // The reply does not wait for the motor to stand. A running execution is ended by its
        // follower, and a fixed move cut short this way still ends as DosageAborted through its
        // missing volume.
        call->reply(pump_v1::StopDosage_Responses{});
    });

    table.add<pump_v1::Get_MaxFlowRate_Parameters>("Get_MaxFlowRate", underLock(state), [](const CallPointer& call, const auto&) {
        pump_v1::Get_MaxFlowRate_Responses responses;
        // Parsed back from the rounded text, so the property shows the very number that stands in
        // the definition and in the check.
        responses.mutable_maxflowrate()->set_value(std::strtod(currentPumpLimits().maxFlowUlPerMin.c_str(), nullptr));
        call->reply(responses);
    });
    table.add<pump_v1::Get_MinFlowRate_Parameters>("Get_MinFlowRate", underLock(state), [](const CallPointer& call, const auto&) {
        pump_v1::Get_MinFlowRate_Responses responses;
        responses.mutable_minflowrate()->set_value(std::strtod(currentPumpLimits().minFlowUlPerMin.c_str(), nullptr));
        call->reply(responses);
    });

    // pumpStateName supplies the value to watch and the lambda only wraps it in the response
    // message.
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
