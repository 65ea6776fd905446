#include "net/api_error.h"

#include <nlohmann/json.hpp>

std::string apiErrorJson(std::string_view code, std::string_view text) {
    // A refusal's text comes from the program's messages: bytes that are not
    // UTF-8 are replaced, never a reason to fail the answer.
    return nlohmann::json{{"code", code}, {"error", text}}.dump(
        -1, ' ', false, nlohmann::json::error_handler_t::replace);
}

ApiReply apiError(int status, std::string_view code, std::string_view text) {
    return {status, apiErrorJson(code, text)};
}
