// What every observable command has beside its initiating call: the
// confirmation with its UUID and lifetime, and the Info, Intermediate and
// Result calls, which find the execution by UUID whoever asks.
#pragma once

#include <google/protobuf/descriptor.h>
#include <string>
#include <string_view>

#include "sila/server_state.h"

namespace sila {

// "<feature>/Command/<command>", as executions are kept by.
[[nodiscard]] std::string qualifiedCommand(std::string_view feature, std::string_view command);

// Answers the initiating call.
void confirm(const CallPointer& call, const ExecutionPointer& execution);

void addExecutionCalls(MethodTable& table, ServerState& state, const google::protobuf::FileDescriptor* wire,
                       std::string_view feature, std::string_view command, bool intermediate);

} // namespace sila
