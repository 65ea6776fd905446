// org.dosel/dispensing/ValveController/v1: the valve through the command
// layer, turned the short way as a valve row turns it.
#include <atomic>

#include "ValveController.pb.h"
#include "command/commands.h"
#include "core/core.h"
#include "serial/channel.h"
#include "sila/refusal_errors.h"
#include "sila/server_state.h"

namespace sila {

namespace {

namespace valve_v1 = sila2::org::dosel::dispensing::valvecontroller::v1;
constexpr const char* feature = "org.dosel/dispensing/ValveController/v1";
// The refusal text of SwitchToPosition names this number too; change both together.
constexpr int positions = 16;

// The last position whose line went out through SwitchToPosition, and 0, which is no valid
// position, until then. Atomic because the device watch writes it while subscribing calls read it.
std::atomic<int> lastPosition{0};

// An empty queue, head equal to tail, means that every queued line was taken, not just the one of
// this call.
bool valveLinesOut() { return core.valve.queueHead.load() == core.valve.queueTail.load(); }

} // namespace

void addValveController(MethodTable& table, ServerState& state) {
    // Shared by the two handlers below: a switch publishes to it and a subscriber joins it.
    auto positionStream = std::make_shared<PropertyStream>();
    table.add<valve_v1::SwitchToPosition_Parameters>(
        "SwitchToPosition", underLock(state), [&state, positionStream](const CallPointer& call, const auto& request) {
            // Checked as 64 bits, before the cast to int, so a huge value cannot wrap into the
            // range.
            const std::int64_t position = request.position().value();
            if (!request.has_position() || position < 1 || position > positions) {
                call->end(validationError(qualifiedParameter(feature, "SwitchToPosition", "Position"),
                                          "The position is 1 to 16."));
                return;
            }
            // The handler returns at once; the captured call is answered later, by the worker on a
            // refusal or else by the watch.
            state.worker.post([&state, call, positionStream, position] {
                const cmd::Result result = onUiThread([position] {
                    return cmd::moveValve(static_cast<int>(position), ValveDirection::Short, ValveKind::MultiPosition);
                });
                if (!result.done()) {
                    call->end(refusalError(feature, valveRefusalErrors(), result));
                    return;
                }
                // Answered once the line went out; the actuator sends no word of its own.
                state.watch.add([call, positionStream, position] {
                    // Looked at before the queue, so that a closed port whose queue is empty is
                    // not taken for a line that went out.
                    if (core.valve.handle.load() == port::nullHandle) {
                        call->end(definedError(qualifiedError(feature, "ValveFault"),
                                               "The valve's port closed before the line went out."));
                        return false;
                    }
                    // True keeps this look in the watch for another pass; false, once the call is
                    // answered, takes it out.
                    if (!valveLinesOut()) return true;
                    // Stored before it is published, so whoever subscribes after the publishing
                    // starts from the new position.
                    lastPosition.store(static_cast<int>(position));
                    valve_v1::Subscribe_Position_Responses value;
                    value.mutable_position()->set_value(position);
                    positionStream->publish(value);
                    call->reply(valve_v1::SwitchToPosition_Responses{});
                    return false;
                });
            });
        });
    table.add<valve_v1::Get_NumberOfPositions_Parameters>(
        "Get_NumberOfPositions", underLock(state), [](const CallPointer& call, const auto&) {
            valve_v1::Get_NumberOfPositions_Responses responses;
            responses.mutable_numberofpositions()->set_value(positions);
            call->reply(responses);
        });
    table.add<valve_v1::Subscribe_Position_Parameters>(
        "Subscribe_Position", underLock(state), [positionStream](const CallPointer& call, const auto&) {
            valve_v1::Subscribe_Position_Responses value;
            value.mutable_position()->set_value(lastPosition.load());
            positionStream->subscribe(call, value);
        });
}

} // namespace sila
