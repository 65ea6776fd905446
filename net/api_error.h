// The error answer of the network interface: {"code": "...", "error": "..."}, a
// stable code that a program tests beside the text that a person reads (for a
// refusal, the very text the operator would read). Codes are never renamed;
// new ones may come.
#pragma once

#include <string>
#include <string_view>

namespace api_code {
inline constexpr std::string_view malformed = "malformed"; // 400: not a JSON object, or not HTTP
inline constexpr std::string_view invalidValue =
    "invalid_value"; // 400: a field missing, of a wrong type or range
inline constexpr std::string_view tokenRequired = "token_required";        // 401
inline constexpr std::string_view originRefused = "origin_refused";        // 403
inline constexpr std::string_view notFound = "not_found";                  // 404
inline constexpr std::string_view methodNotAllowed = "method_not_allowed"; // 405
inline constexpr std::string_view requestTimeout = "request_timeout";      // 408
inline constexpr std::string_view refused = "refused";                // 409: the program's refusal
inline constexpr std::string_view fileRefused = "file_refused"; // 409: the method reader refuses the text
inline constexpr std::string_view locked = "locked";        // 409: a remote client holds the lock
inline constexpr std::string_view notLocked = "not_locked"; // 409: no lock to give back
inline constexpr std::string_view lengthRequired = "length_required"; // 411
inline constexpr std::string_view bodyTooLarge = "body_too_large";    // 413
inline constexpr std::string_view notJson = "unsupported_media_type"; // 415
inline constexpr std::string_view hostRefused = "host_refused";       // 421
inline constexpr std::string_view tooManyRequests = "too_many_requests";       // 429
inline constexpr std::string_view tooManyConnections = "too_many_connections"; // 429
inline constexpr std::string_view internal = "internal";                       // 500
inline constexpr std::string_view tooManyStreams = "too_many_streams";         // 503
inline constexpr std::string_view closing = "closing";                         // 503
inline constexpr std::string_view busy = "busy"; // 503: the windows did not take the call in time

// Every code above, for the document to list.
inline constexpr std::string_view all[] = {malformed,
                                           invalidValue,
                                           tokenRequired,
                                           originRefused,
                                           notFound,
                                           methodNotAllowed,
                                           requestTimeout,
                                           refused,
                                           fileRefused,
                                           locked,
                                           notLocked,
                                           lengthRequired,
                                           bodyTooLarge,
                                           notJson,
                                           hostRefused,
                                           tooManyRequests,
                                           tooManyConnections,
                                           internal,
                                           tooManyStreams,
                                           closing,
                                           busy};
} // namespace api_code

// The JSON body of an error answer.
[[nodiscard]] std::string apiErrorJson(std::string_view code, std::string_view text);

struct ApiReply {
    int status = 200;
    std::string body; // JSON
};

// An error answer with its status, code and text.
[[nodiscard]] ApiReply apiError(int status, std::string_view code, std::string_view text);
