// The document that the interface serves says what the server does: every
// call it answers with an operationId, every status that any call can give
// (a call may declare more of its own), the
// limits that its decoder enforces, and every error code it sends.
#include <algorithm>
#include <regex>
#include <set>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "command/command_result.h"
#include "net/api_error.h"
#include "net/api_request.h"
#include "net/openapi_document.h"

namespace {

using nlohmann::json;

const json& document() {
    // Parsed once, on first use, and kept until the program ends, so references into it stay
    // valid. Invalid JSON throws here and fails the test that asked first.
    static const json parsed = json::parse(openApiDocument());
    return parsed;
}

// The path must have a POST with a JSON body: operator[] on a const json requires the key to exist
// and does not create it.
const json& bodySchema(const char* path) {
    return document()["paths"][path]["post"]["requestBody"]["content"]["application/json"]["schema"];
}

// Every "$ref" names something in the document.
void expectReferencesResolve(const json& node) {
    if (node.is_object()) {
        if (const auto ref = node.find("$ref"); ref != node.end()) {
            const std::string pointer = ref->get<std::string>();
            // A failed ASSERT leaves only this call of the recursion; the caller goes on with the
            // next node.
            ASSERT_TRUE(pointer.starts_with("#/")) << pointer;
            // Dropping the "#" turns "#/components/schemas/Refusal" into the JSON pointer
            // "/components/schemas/Refusal". The target is only looked up, not walked from here,
            // so schemas that refer to each other cannot cause endless recursion.
            EXPECT_TRUE(document().contains(json::json_pointer(pointer.substr(1)))) << pointer;
        }
        for (const auto& [key, value] : node.items()) expectReferencesResolve(value);
    } else if (node.is_array()) {
        for (const json& value : node) expectReferencesResolve(value);
    }
}

TEST(OpenApiDocument, EveryCallHasAnIdAndDeclaresEveryStatusTheServerGives) {
    ASSERT_EQ(document()["openapi"], "3.0.3");
    expectReferencesResolve(document());
    const std::set<std::string> everyCall{"200", "400", "401", "403", "408", "411", "413", "421", "429", "500", "503"};
    std::set<std::string> ids;
    for (const auto& [path, operations] : document()["paths"].items()) {
        for (const auto& [method, operation] : operations.items()) {
            // Any method other than "get" is decoded as POST.
            const std::string upper = method == "get" ? "GET" : "POST";
            // A path's parameter ("{id}") stands for any value.
            const std::string concrete = std::regex_replace(path, std::regex("\\{[^}]*\\}"), "1");
            ApiRequest request;
            const bool ofOneRun = path == "/api/runs/{id}";
            // An empty object may lack required fields, so a 400 still shows that the call is
            // known; 404 and above fail.
            EXPECT_LT(decodeApiRequest(upper, concrete, "{}", request).status, 404) << path << " is not a call";
            // Fatal, because the next line reads the key from a const object, where it must exist.
            ASSERT_TRUE(operation.contains("operationId")) << path;
            // insert reports false in second when the id was already used by an earlier operation.
            EXPECT_TRUE(ids.insert(operation["operationId"].get<std::string>()).second) << path;
            std::set<std::string> wanted = everyCall;
            if (upper == "POST") wanted.insert({"409", "415"});
            // A run begun is created; one asked about may be unknown.
            if (path == "/api/runs") wanted.erase("200"), wanted.insert("201");
            if (ofOneRun) wanted.insert("404");
            std::set<std::string> declared;
            for (const auto& [status, response] : operation["responses"].items()) declared.insert(status);
            // Extra declared statuses pass, missing ones fail. std::includes needs both ranges
            // sorted, which std::set ensures.
            EXPECT_TRUE(std::includes(declared.begin(), declared.end(), wanted.begin(), wanted.end())) << path;
        }
    }
}

TEST(OpenApiDocument, TheErrorCodesAreTheOnesTheServerSends) {
    std::set<std::string> documented;
    for (const json& code : document()["components"]["schemas"]["Refusal"]["properties"]["code"]["enum"])
        documented.insert(code.get<std::string>());
    std::set<std::string> sent;
    for (const std::string_view code : api_code::all) sent.insert(std::string(code));
    // Equality works both ways: a code missing from the document fails, and so does a documented
    // one missing from the list.
    EXPECT_EQ(documented, sent);
}

TEST(OpenApiDocument, TheRefusalCodesAreTheCommandLayers) {
    std::set<std::string> documented;
    for (const json& code : document()["components"]["schemas"]["Refusal"]["properties"]["refusal"]["enum"])
        documented.insert(code.get<std::string>());
    std::set<std::string> layer;
    for (const std::string_view code : cmd::code::all) layer.insert(std::string(code));
    EXPECT_EQ(documented, layer);
    // A set drops duplicates, so a repeated code makes it smaller than the array. The comparison
    // above cannot show that.
    EXPECT_EQ(layer.size(), std::size(cmd::code::all)) << "two reasons share a code";
}

// Holds bare pointers, so strings built at run time must outlive the cases and stay unchanged
// while they are used.
struct BodyCase {
    const char* path;
    const char* body;
    int status; // as the decoder answers
};

TEST(OpenApiDocument, TheSchemasLimitsAreTheDecodersLimits) {
    const json& name = bodySchema("/api/method")["properties"]["name"];
    EXPECT_EQ(name["maxLength"], 80);
    EXPECT_EQ(bodySchema("/api/method")["required"], json::array({"text"}));
    EXPECT_EQ(bodySchema("/api/method/run")["properties"]["repetitions"]["maximum"], 1000000);
    EXPECT_EQ(bodySchema("/api/method/run")["properties"]["repetitions"]["minimum"], 0);
    const std::string longest(80, 'n');
    // The raw string ends just after the quote that opens the name, and the last piece closes it.
    // The refused variant slips one more n in before that closing quote.
    const std::string eighty = R"({"text": "", "name": ")" + longest + R"("})";
    const std::string eightyOne = R"({"text": "", "name": ")" + longest + R"(n"})";
    // maxLength counts characters, as the server does, not their bytes.
    std::string wide;
    // Each pass adds one character of two UTF-8 bytes. The result is 80 characters in 160 bytes,
    // which a limit on bytes would refuse.
    for (int i = 0; i < 80; ++i) wide += "\xc2\xb5";
    const std::string eightyWide = R"({"text": "", "name": ")" + wide + R"("})";
    const std::string eightyOneWide = R"({"text": "", "name": ")" + wide + R"(n"})";
    // Limits are tried on both sides where it matters, such as 1000000 repetitions accepted and
    // 1000001 refused. The escapes inside raw strings are left for the JSON parser, so the decoder
    // meets a real control character and a single backslash. An empty body counts as {}, which
    // passes only where no field is required.
    const BodyCase cases[] = {
        {"/api/method", eighty.c_str(), 200},
        {"/api/method", eightyOne.c_str(), 400},
        {"/api/method", eightyWide.c_str(), 200},
        {"/api/method", eightyOneWide.c_str(), 400},
        {"/api/method", R"({"name": "run.pmf"})", 400}, // no text
        {"/api/method", R"({"text": "", "name": "a\u0001b.pmf"})", 400},
        {"/api/method", R"({"text": "", "name": ".pmf"})", 400},
        {"/api/method", R"({"text": "", "name": "a\\b.pmf"})", 400},
        {"/api/method/run", R"({"repetitions": 1000000})", 200},
        {"/api/method/run", R"({"repetitions": 1000001})", 400},
        {"/api/method/run", R"({"repetitions": -1})", 400},
        {"/api/method/run", "", 200}, // no body: {}
        {"/api/pump/stop", "", 200},
        {"/api/pump/run", R"({"flow_ul_per_min": 1e9})", 200},
        {"/api/pump/run", R"({"flow_ul_per_min": 1.1e9})", 400},
        {"/api/pump/run", "", 400}, // its flow is required
        {"/api/valve", R"({"position": 16})", 200},
        {"/api/valve", R"({"position": 3, "kind": "two"})", 400},
        {"/api/method/close", R"({"unsaved": "keep"})", 400},
    };
    for (const BodyCase& c : cases) {
        // A new request for each case keeps values decoded earlier from carrying over.
        ApiRequest request;
        EXPECT_EQ(decodeApiRequest("POST", c.path, c.body, request).status, c.status) << c.path << " " << c.body;
    }
    EXPECT_EQ(bodySchema("/api/pump/run")["properties"]["flow_ul_per_min"]["maximum"], 1e9);
    EXPECT_EQ(bodySchema("/api/valve")["properties"]["position"]["maximum"], 16);
}

// A field the call does not read is refused by name, as the document's
// additionalProperties says; the calls that stop the pump refuse no body.
TEST(OpenApiDocument, AFieldTheCallDoesNotReadIsRefusedByName) {
    for (const auto& [path, operations] : document()["paths"].items()) {
        // Paths without a POST have no body schema to look up.
        if (!operations.contains("post")) continue;
        SCOPED_TRACE(path);
        const json& schema = bodySchema(path.c_str());
        // An absent additionalProperties counts as true, the JSON Schema default, so only an
        // explicit false makes a call strict.
        const bool strict = schema.value("additionalProperties", true) == false;
        ApiRequest request;
        // The misspelling is deliberate and must stay: spelt correctly, it would be a real field
        // of some calls.
        const ApiDecoding misspelt = decodeApiRequest("POST", path, R"({"repetitons": 3})", request);
        if (strict) {
            EXPECT_EQ(misspelt.status, 400);
            EXPECT_EQ(misspelt.code, api_code::invalidValue);
            EXPECT_TRUE(misspelt.error.starts_with("\"repetitons\" is no field of this call")) << misspelt.error;
        } else {
            EXPECT_EQ(misspelt.status, 200) << misspelt.error;
            // Just these two paths may be lenient, so another call whose schema lacks the false
            // fails here.
            EXPECT_TRUE(path == "/api/pump/stop" || path == "/api/method/reset");
        }
        // Every field the document names is one the call reads.
        const json properties = schema.contains("properties") ? schema["properties"] : json::object();
        for (const auto& [field, property] : properties.items()) {
            // Null may be refused as a value, so the status is not checked; only the "no field"
            // wording would show that the name is unknown.
            const ApiDecoding decoded = decodeApiRequest("POST", path, json{{field, nullptr}}.dump(), request);
            EXPECT_EQ(decoded.error.find("no field"), std::string::npos) << field << ": " << decoded.error;
        }
    }
    ApiRequest request;
    // A valid field beside the unknown one does not hide it. The whole message is compared, so the
    // order of the listed fields matters too.
    EXPECT_EQ(decodeApiRequest("POST", "/api/runs", R"({"repetitions": 2, "repetitons": 3})", request).error,
              "\"repetitons\" is no field of this call: its fields are repetitions, continue_on_fault");
}

} // namespace
