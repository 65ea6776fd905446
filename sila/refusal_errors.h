// The command layer's refusals as a feature's defined execution errors: each
// code one error, so a client tells "the operator has a dialog open" from "the
// pump is moving" from a device fault. A code that a feature has no error for
// reaches its client as an undefined error naming the code, never as another
// code's error.
#pragma once

#include <grpcpp/support/status.h>
#include <span>
#include <string_view>

#include "command/command_result.h"

namespace sila {

struct RefusalError {
    std::string_view code;  // cmd::code
    std::string_view error; // the feature's DefinedExecutionError identifier
};

// Per feature: the codes its commands can meet.
[[nodiscard]] std::span<const RefusalError> pumpRefusalErrors();
[[nodiscard]] std::span<const RefusalError> methodRefusalErrors();
[[nodiscard]] std::span<const RefusalError> valveRefusalErrors();

// The result's text (and reason) under the error its code maps to.
[[nodiscard]] grpc::Status refusalError(std::string_view feature, std::span<const RefusalError> errors,
                                        const cmd::Result& result);

} // namespace sila
