// The errors of the SiLA 2 wire: an ABORTED status whose message is base64 of
// a serialized SiLAError.
#pragma once

#include <grpcpp/support/status.h>
#include <string>
#include <string_view>

namespace sila {

enum class FrameworkError {
    CommandExecutionNotAccepted = 0,
    InvalidCommandExecutionUuid = 1,
    CommandExecutionNotFinished = 2,
    InvalidMetadata = 3,
    NoMetadataAllowed = 4,
};

// `parameter`: the fully qualified identifier of the parameter at fault.
[[nodiscard]] grpc::Status validationError(std::string_view parameter, std::string_view message);
// `error`: the fully qualified identifier of a defined execution error.
[[nodiscard]] grpc::Status definedError(std::string_view error, std::string_view message);
[[nodiscard]] grpc::Status undefinedError(std::string_view message);
[[nodiscard]] grpc::Status frameworkError(FrameworkError type, std::string_view message);

// "<feature>/DefinedExecutionError/<error>" and "<feature>/Command/<command>/Parameter/<parameter>".
[[nodiscard]] std::string qualifiedError(std::string_view feature, std::string_view error);
[[nodiscard]] std::string qualifiedParameter(std::string_view feature, std::string_view command,
                                             std::string_view parameter);

} // namespace sila
