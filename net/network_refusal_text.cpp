/*
 * Chooses the caller's text by the refusal's code and appends the reason, if any.
 */
#include "net/network_refusal_text.h"

#include <array>
#include <string_view>

namespace {

struct CallerText {
    std::string_view code;
    std::string_view text;
};

constexpr std::string_view closeFirst =
    "A method is loaded: close it first (POST /api/method/close)";

// Two codes share one text, since the same call clears both.
constexpr std::array<CallerText, 4> callerTexts{{
    {cmd::code::methodWindowOpen, closeFirst},
    {cmd::code::methodLoaded, closeFirst},
    {cmd::code::noMethod, "No method is loaded: load one first (POST /api/method)"},
    // Loading closes the Test window unless it is moving the pump.
    {cmd::code::testWindowOpen,
     "The pump moves under manual control: stop it first (POST /api/pump/stop)"},
}};

} // namespace

std::string networkRefusalText(const cmd::Result& result) {
    std::string text = result.text;
    // A code without an entry keeps the operator's text.
    for (const CallerText& entry : callerTexts)
        if (entry.code == result.code) text = entry.text;
    // The reason goes on its own line, after a replaced text too.
    if (!result.reason.empty()) text += "\n" + result.reason;
    return text;
}
