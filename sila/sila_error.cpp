/*
 * Builds the error statuses that the features end their calls with. Each builder fills one variant
 * of the protobuf message and hands it to a shared helper, which serializes and encodes it.
 */
#include "sila/sila_error.h"

#include <openssl/evp.h>

#include "SiLAFramework.pb.h"

namespace sila {

namespace {

namespace fw = sila2::org::silastandard;

std::string base64(const std::string& bytes) {
    // Every started group of 3 bytes gives 4 characters, and EVP_EncodeBlock also writes a closing
    // NUL, hence the one more. For 5 bytes that is 4 * 2 + 1 = 9; the returned length, 8, leaves
    // out the NUL, and the resize cuts it off.
    std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    const int length = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                       reinterpret_cast<const unsigned char*>(bytes.data()),
                                       static_cast<int>(bytes.size()));
    out.resize(static_cast<std::size_t>(length));
    return out;
}

grpc::Status aborted(const fw::SiLAError& error) {
    return {grpc::StatusCode::ABORTED, base64(error.SerializeAsString())};
}

} // namespace

grpc::Status validationError(std::string_view parameter, std::string_view message) {
    fw::SiLAError error;
    error.mutable_validationerror()->set_parameter(std::string(parameter));
    error.mutable_validationerror()->set_message(std::string(message));
    return aborted(error);
}

grpc::Status definedError(std::string_view identifier, std::string_view message) {
    fw::SiLAError error;
    error.mutable_definedexecutionerror()->set_erroridentifier(std::string(identifier));
    error.mutable_definedexecutionerror()->set_message(std::string(message));
    return aborted(error);
}

grpc::Status undefinedError(std::string_view message) {
    fw::SiLAError error;
    error.mutable_undefinedexecutionerror()->set_message(std::string(message));
    return aborted(error);
}

grpc::Status frameworkError(FrameworkError type, std::string_view message) {
    fw::SiLAError error;
    // The cast passes the number through unchanged, so the values of the enum in the header must
    // stay equal to those of the protobuf enum.
    error.mutable_frameworkerror()->set_errortype(static_cast<fw::FrameworkError::ErrorType>(type));
    error.mutable_frameworkerror()->set_message(std::string(message));
    return aborted(error);
}

std::string qualifiedError(std::string_view feature, std::string_view error) {
    return std::string(feature) + "/DefinedExecutionError/" + std::string(error);
}

std::string qualifiedParameter(std::string_view feature, std::string_view command, std::string_view parameter) {
    return std::string(feature) + "/Command/" + std::string(command) + "/Parameter/" + std::string(parameter);
}

} // namespace sila
