/*
 * Turns the method, path and body of an HTTP request into a checked ApiRequest, or into an error
 * status with a code and a text. decodeApiRequest finds the call in the routes table, parses the
 * body, has unknownField refuse fields the call does not read, and then hands over to the decoder
 * for that call. The decoders share number() and word(), which fetch one field each and give the
 * reason when it does not fit. A default ApiDecoding has status 200 and means success; after any
 * other status the request may be untouched or half filled and must not be used.
 */
#include "net/api_request.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <nlohmann/json.hpp>

#include "method/method_file.h"
#include "net/api_error.h"

namespace {

using nlohmann::json;

struct Route {
    std::string_view method;
    std::string_view path;
    ApiCall call;
};

// Paths are compared whole, so a run's path with its number in it is not here but in runPath. The
// array size must equal the number of rows: a spare slot would be an empty path that means Status.
constexpr std::array<Route, 16> routes{{
    {"GET", "/api/status", ApiCall::Status},
    {"GET", "/api/events", ApiCall::Events},
    {"GET", "/api/openapi.json", ApiCall::OpenApi},
    {"POST", "/api/pump/run", ApiCall::PumpRun},
    {"POST", "/api/pump/move", ApiCall::PumpMove},
    {"POST", "/api/pump/stop", ApiCall::PumpStop},
    {"POST", "/api/valve", ApiCall::Valve},
    {"POST", "/api/method", ApiCall::LoadMethod},
    {"POST", "/api/method/close", ApiCall::CloseMethod},
    {"POST", "/api/method/run", ApiCall::Run},
    {"POST", "/api/method/reset", ApiCall::Reset},
    {"POST", "/api/method/event", ApiCall::Event},
    {"POST", "/api/runs", ApiCall::StartRun},
    {"GET", "/api/lock", ApiCall::LockState},
    {"POST", "/api/lock", ApiCall::LockTake},
    {"POST", "/api/unlock", ApiCall::LockRelease},
}};

// The fields each call reads. Any other is refused by name: a misspelt
// "repetitons" would otherwise run the method once, without a word. Stop and
// Reset read nothing and refuse nothing, so no body ever keeps the pump going.
struct CallFields {
    ApiCall call;
    std::array<std::string_view, 3> names; // empty ones unused
};

// A new field needs its name here as well as in its decoder, else unknownField refuses it before
// the decoder runs. A call without a row has its fields left unchecked.
constexpr std::array<CallFields, 10> callFields{{
    {ApiCall::PumpRun, {"flow_ul_per_min", "direction"}},
    {ApiCall::PumpMove, {"flow_ul_per_min", "volume_ul", "direction"}},
    {ApiCall::Valve, {"position", "direction", "kind"}},
    {ApiCall::LoadMethod, {"name", "text"}},
    {ApiCall::CloseMethod, {"unsaved"}},
    {ApiCall::Run, {"repetitions", "continue_on_fault"}},
    {ApiCall::StartRun, {"repetitions", "continue_on_fault"}},
    {ApiCall::Event, {}},
    {ApiCall::LockTake, {"identifier", "timeout_s"}},
    {ApiCall::LockRelease, {"identifier"}},
}};

// The first field of body that call does not read, with the ones it does.
std::optional<std::string> unknownField(ApiCall call, const nlohmann::json& body) {
    const auto fields = std::find_if(callFields.begin(), callFields.end(),
                                     [call](const CallFields& entry) { return entry.call == call; });
    if (fields == callFields.end()) return std::nullopt;
    for (const auto& [key, value] : body.items()) {
        // Unused name slots are empty strings, so a field whose key is "" would match one of them;
        // the test for an empty key has it refused like any other unknown field.
        if (std::find(fields->names.begin(), fields->names.end(), key) != fields->names.end() && !key.empty())
            continue;
        std::string known;
        for (const std::string_view name : fields->names)
            if (!name.empty()) known += (known.empty() ? "" : ", ") + std::string(name);
        return "\"" + key + "\" is no field of this call" +
               (known.empty() ? std::string(": it takes none") : ": its fields are " + known);
    }
    return std::nullopt;
}

constexpr std::string_view runsPrefix = "/api/runs/";

// "/api/runs/{id}": a run's number, 1 to 4294967295, in plain digits.
bool runPath(std::string_view path, std::uint32_t& id) {
    if (!path.starts_with(runsPrefix)) return false;
    const std::string_view digits = path.substr(runsPrefix.size());
    // At most ten digits keep std::stoull from overflowing or throwing. With no leading zero each
    // run has one spelling and 0 is left out.
    if (digits.empty() || digits.size() > 10 || digits.front() == '0' ||
        digits.find_first_not_of("0123456789") != std::string_view::npos)
        return false;
    const unsigned long long value = std::stoull(std::string(digits));
    // Ten digits can still pass 32 bits: 4294967295 is taken, 4294967296 is not. A refused path
    // then goes through the routes table and ends as 404.
    if (value > 0xffffffffULL) return false;
    id = static_cast<std::uint32_t>(value);
    return true;
}

ApiDecoding bad(std::string text) { return {400, api_code::invalidValue, std::move(text)}; }

// A finite number in [low, high], or the reason it is not.
bool number(const json& body, const char* key, double low, double high, double& out, std::string& why) {
    const auto found = body.find(key);
    if (found == body.end() || !found->is_number()) {
        why = std::string("\"") + key + "\" must be a number";
        return false;
    }
    const double value = found->get<double>();
    // NaN would pass both comparisons, since each is false for it, so it needs the test of its
    // own.
    if (!std::isfinite(value) || value < low || value > high) {
        why = std::string("\"") + key + "\" is out of range";
        return false;
    }
    out = value;
    return true;
}

// An absent field takes the fallback, but one that is present must be a string: null is refused,
// not taken as absent. Which words are allowed is for the caller to check.
bool word(const json& body, const char* key, std::string_view fallback, std::string& out, std::string& why) {
    const auto found = body.find(key);
    if (found == body.end()) {
        out = fallback;
        return true;
    }
    if (!found->is_string()) {
        why = std::string("\"") + key + "\" must be a string";
        return false;
    }
    out = found->get<std::string>();
    return true;
}

// Serves both pump calls. Without move the volume is not read, and unknownField has already
// refused a "volume_ul" sent with PumpRun.
ApiDecoding decodePump(const json& body, bool move, ApiRequest& request) {
    std::string why;
    std::string direction;
    // The motor count of any accepted value fits a signed 32-bit number only
    // for sane figures; the pump's own limits are the Test window's to check.
    if (!number(body, "flow_ul_per_min", 0.0, 1e9, request.flowUlPerMin, why)) return bad(why);
    if (move && !number(body, "volume_ul", 0.0, 1e9, request.volumeUl, why)) return bad(why);
    if (!word(body, "direction", "dispense", direction, why)) return bad(why);
    if (direction == "dispense") request.direction = PumpDirection::Dispense;
    else if (direction == "aspirate") request.direction = PumpDirection::Aspirate;
    else return bad("\"direction\" must be \"dispense\" or \"aspirate\"");
    return {};
}

ApiDecoding decodeValve(const json& body, ApiRequest& request) {
    std::string why;
    std::string kind;
    std::string direction;
    double position = 0.0;
    // The kind is settled before the position, because it sets the position's upper limit.
    if (!word(body, "kind", "multi", kind, why) || !word(body, "direction", "short", direction, why)) return bad(why);
    if (kind == "multi") request.valveKind = ValveKind::MultiPosition;
    else if (kind == "two") request.valveKind = ValveKind::TwoPosition;
    else return bad("\"kind\" must be \"multi\" or \"two\"");
    // The positions the Method window offers: 1 to 16, or A (1) and B (2).
    const double last = request.valveKind == ValveKind::MultiPosition ? 16.0 : 2.0;
    // With kind "two", position 3 is out of range here, while 1.5 passes and is refused by the
    // whole-number test below. Both checks come before the cast, which therefore loses nothing.
    if (!number(body, "position", 1.0, last, position, why)) return bad(why);
    if (position != std::floor(position)) return bad("\"position\" must be a whole number");
    request.valvePosition = static_cast<int>(position);
    if (direction == "short") request.valveDirection = 1;
    else if (direction == "cw") request.valveDirection = 2;
    else if (direction == "ccw") request.valveDirection = 3;
    else return bad("\"direction\" must be \"short\", \"cw\" or \"ccw\"");
    return {};
}

ApiDecoding decodeMethod(const json& body, ApiRequest& request) {
    std::string why;
    if (!word(body, "name", "network.pmf", request.methodName, why)) return bad(why);
    // The presence test has to come first, since word() would take a missing text as an empty one.
    // A text that is given but empty passes; the contents are not examined here.
    if (!body.contains("text")) return bad("\"text\" is required: the method file's text");
    if (!word(body, "text", "", request.methodText, why)) return bad(why);
    // A name, never a path: it only titles the method and its run record, so
    // no control character either.
    if (!isMethodTitle(request.methodName)) return bad("\"name\" must be a file name of at most 80 characters");
    return {};
}

// What to do with unsaved edits: asked for by name, never assumed.
ApiDecoding decodeClose(const json& body, ApiRequest& request) {
    std::string why;
    std::string unsaved;
    if (!word(body, "unsaved", "ask", unsaved, why)) return bad(why);
    if (unsaved == "ask") request.unsaved = cmd::Unsaved::Ask;
    else if (unsaved == "discard") request.unsaved = cmd::Unsaved::Discard;
    else if (unsaved == "save") request.unsaved = cmd::Unsaved::Save;
    else return bad("\"unsaved\" must be \"ask\", \"discard\" or \"save\"");
    return {};
}

ApiDecoding decodeRun(const json& body, ApiRequest& request) {
    // Left out, the field keeps continueOnFault unset, which is different from false: the run then
    // follows the setting the program was started with.
    if (const auto found = body.find("continue_on_fault"); found != body.end()) {
        if (!found->is_boolean()) return bad("\"continue_on_fault\" must be true or false");
        request.continueOnFault = found->get<bool>();
    }
    // Without the field the default of ApiRequest stands, one repetition. A 0 is let through, as
    // it means until reset, and the upper limit of a million fits an int.
    if (!body.contains("repetitions")) return {};
    std::string why;
    double count = 0.0;
    if (!number(body, "repetitions", 0.0, 1e6, count, why)) return bad(why);
    if (count != std::floor(count)) return bad("\"repetitions\" must be a whole number");
    request.repetitions = static_cast<int>(count);
    return {};
}

// The lock's identifier, and for taking it its time-out in whole seconds.
ApiDecoding decodeLock(const json& body, bool take, ApiRequest& request) {
    std::string why;
    if (!body.contains("identifier"))
        return bad("\"identifier\" is required: the lock's identifier");
    if (!word(body, "identifier", "", request.lockIdentifier, why)) return bad(why);
    // The length is in bytes, so a character outside ASCII counts more than once. The cast to
    // unsigned char matters where char is signed: bytes from 0x80 up would be negative there and
    // be taken for control characters.
    if (request.lockIdentifier.empty() || request.lockIdentifier.size() > lockIdentifierLimit ||
        std::any_of(request.lockIdentifier.begin(), request.lockIdentifier.end(),
                    [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; }))
        return bad("\"identifier\" must be 1 to 256 bytes without control characters");
    // Taking the lock without "timeout_s" leaves lockTimeoutS at 0, the lock that lasts until its
    // holder has gone.
    if (!take || !body.contains("timeout_s")) return {};
    double seconds = 0.0;
    // A century at most: later ends would pass what the clock counts.
    if (!number(body, "timeout_s", 0.0, 100.0 * 365 * 24 * 3600, seconds, why)) return bad(why);
    if (seconds != std::floor(seconds)) return bad("\"timeout_s\" must be a whole number");
    // The upper limit is 3153600000 seconds, more than a signed 32-bit number holds, hence long
    // long.
    request.lockTimeoutS = static_cast<long long>(seconds);
    return {};
}

} // namespace

ApiDecoding decodeApiRequest(std::string_view method, std::string_view path, std::string_view body,
                             ApiRequest& request) {
    // Run paths are tried first. A known path with another method than GET gives 405, whether or
    // not such a run exists: that is looked up later by its number.
    if (std::uint32_t id = 0; runPath(path, id)) {
        if (method != "GET") return {405, api_code::methodNotAllowed, "method not allowed"};
        request = ApiRequest{};
        request.call = ApiCall::RunState;
        request.runId = id;
        return {};
    }
    const Route* route = nullptr;
    bool pathKnown = false;
    // The search goes on after a path has matched, because one path can have several rows:
    // /api/lock is there for GET and for POST. DELETE /api/lock therefore ends with pathKnown set
    // and no route, which is 405 and not 404.
    for (const Route& r : routes) {
        if (r.path != path) continue;
        pathKnown = true;
        if (r.method == method) route = &r;
    }
    if (route == nullptr)
        return pathKnown ? ApiDecoding{405, api_code::methodNotAllowed, "method not allowed"}
                         : ApiDecoding{404, api_code::notFound, "no such call"};
    // Starts from the defaults, so nothing of an earlier request is left in fields this call does
    // not set. The server fills in caller and lockCarried after decoding; set before, they would
    // be lost here.
    request = ApiRequest{};
    request.call = route->call;
    // A GET ends here, its body neither measured nor parsed.
    if (route->method == "GET") return {};
    if (body.size() > apiBodyLimit) return {413, api_code::bodyTooLarge, "the body is too large"};
    // An empty body counts as {}, so calls whose fields are all optional work without one. The
    // last argument turns exceptions off: broken JSON comes back as a discarded value, tested
    // next.
    const json decoded = body.empty() ? json::object() : json::parse(body, nullptr, false);
    if (decoded.is_discarded() || !decoded.is_object())
        return {400, api_code::malformed, "the body must be a JSON object"};
    // Runs before any decoder, so a misspelt field is named to the caller even when the required
    // one is missing as a result.
    if (const auto unknown = unknownField(request.call, decoded)) return bad(*unknown);
    switch (request.call) {
    case ApiCall::PumpRun: return decodePump(decoded, false, request);
    case ApiCall::PumpMove: return decodePump(decoded, true, request);
    case ApiCall::Valve: return decodeValve(decoded, request);
    case ApiCall::LoadMethod: return decodeMethod(decoded, request);
    case ApiCall::Run:
    case ApiCall::StartRun: return decodeRun(decoded, request);
    case ApiCall::CloseMethod: return decodeClose(decoded, request);
    case ApiCall::LockTake:
        return decodeLock(decoded, true, request);
    case ApiCall::LockRelease:
        return decodeLock(decoded, false, request);
    // Calls that have no values to read end here, PumpStop, Reset and Event among them.
    default: return {};
    }
}
