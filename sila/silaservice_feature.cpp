// org.silastandard/core/SiLAService/v1: who the server is and what it offers.
#include <cctype>
#include <regex>

#include "SiLAService.pb.h"
#include "platform/process/version.h"
#include "sila/feature_definitions.h"
#include "sila/server_state.h"

namespace sila {

namespace {

namespace service = sila2::org::silastandard::core::silaservice::v1;
constexpr const char* feature = "org.silastandard/core/SiLAService/v1";
constexpr std::size_t nameLimit = 255;

// ASCII letters match in either case. The sizes are compared first because std::equal reads as
// many characters from `b` as `a` has, and the casts are needed because std::tolower is undefined
// for a negative char.
bool sameIdentifier(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

// Checks the form only, not whether the feature exists. The whole text must match, in either case:
// "org.silastandard/core/SiLAService/v1" passes, while "SiLAService" or the same identifier
// without its "/v1" does not. The pattern is compiled once, at the first call.
bool isFeatureIdentifier(const std::string& text) {
    static const std::regex pattern(
        "[a-z][a-z.]*/[a-z][a-z.]*/[A-Z][a-zA-Z0-9]*/v[0-9]+", std::regex::icase);
    return std::regex_match(text, pattern);
}

// Counts code points by skipping the UTF-8 continuation bytes, those of the form 10xxxxxx. For
// "é", the bytes 0xc3 0xa9, the first gives 0xc0 under the mask and counts, the second gives 0x80
// and does not, so the result is 1. A name of 255 such letters has 510 bytes and still fits the
// limit.
std::size_t characters(const std::string& utf8) {
    return static_cast<std::size_t>(
        std::count_if(utf8.begin(), utf8.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xc0) != 0x80; }));
}

// Replies with a message whose one String field is set. `field` is the generated mutable_
// accessor, which creates the field when called, and `Responses` is deduced from it, so the caller
// names the message only once.
template <class Responses>
void answer(const CallPointer& call, const std::string& value, sila2::org::silastandard::String* (Responses::*field)()) {
    Responses responses;
    (responses.*field)()->set_value(value);
    call->reply(responses);
}

} // namespace

void addSiLAService(MethodTable& table, ServerState& state) {
    table.add<service::GetFeatureDefinition_Parameters>(
        "GetFeatureDefinition", noMetadata(), [&state](const CallPointer& call, const auto& request) {
            const std::string& asked = request.featureidentifier().value();
            // Reading the value of a missing field is fine in protobuf, which gives an empty
            // default; the presence test is what tells a missing parameter from a given one.
            if (!request.has_featureidentifier() || !isFeatureIdentifier(asked)) {
                call->end(validationError(qualifiedParameter(feature, "GetFeatureDefinition", "FeatureIdentifier"),
                                          "Give the fully qualified identifier of a feature, as "
                                          "ImplementedFeatures lists them."));
                return;
            }
            for (const FeatureDefinition& definition : featureDefinitions()) {
                if (!sameIdentifier(definition.qualifiedIdentifier, asked)) continue;
                service::GetFeatureDefinition_Responses responses;
                // The text passes through servedDefinition where that is set, so a client may be
                // given something other than the stored definition.
                responses.mutable_featuredefinition()->set_value(
                    state.servedDefinition ? state.servedDefinition(definition.qualifiedIdentifier, definition.text)
                                           : std::string(definition.text));
                call->reply(responses);
                return;
            }
            // Well formed but unknown, such as "org.silastandard/core/SiLAService/v9": the defined
            // error of the feature, where a malformed identifier got a validation error above.
            call->end(definedError(qualifiedError(feature, "UnimplementedFeature"),
                                   "This server does not implement " + asked + "."));
        });
    table.add<service::SetServerName_Parameters>(
        "SetServerName", noMetadata(), [&state](const CallPointer& call, const auto& request) {
            const std::string& name = request.servername().value();
            // The limit is in characters, not bytes. Only the upper bound is checked here, so a
            // name that is present but empty goes on to rename.
            if (!request.has_servername() || characters(name) > nameLimit) {
                call->end(validationError(qualifiedParameter(feature, "SetServerName", "ServerName"),
                                          "A server name has at most 255 characters."));
                return;
            }
            std::string why;
            // The name is kept first and announced afterwards, so a name that could not be kept is
            // never announced.
            if (!state.identity.rename(name, why)) {
                call->end(undefinedError("The name could not be kept: " + why));
                return;
            }
            // Not announced on loopback, with discovery turned off or after a failed announcement;
            // then there is nothing to rename.
            if (state.announced) state.discovery.rename(name);
            call->reply(service::SetServerName_Responses{});
        });
    table.add<service::Get_ServerName_Parameters>("Get_ServerName", noMetadata(),
                                                  [&state](const CallPointer& call, const auto&) {
                                                      // Asked of the identity at every call, not captured
                                                      // when the method is added, since SetServerName can
                                                      // change it.
                                                      answer(call, state.identity.name(),
                                                             &service::Get_ServerName_Responses::mutable_servername);
                                                  });
    table.add<service::Get_ServerType_Parameters>("Get_ServerType", noMetadata(), [](const CallPointer& call, const auto&) {
        answer(call, serverType, &service::Get_ServerType_Responses::mutable_servertype);
    });
    table.add<service::Get_ServerUUID_Parameters>("Get_ServerUUID", noMetadata(),
                                                  [&state](const CallPointer& call, const auto&) {
                                                      answer(call, state.identity.uuid(),
                                                             &service::Get_ServerUUID_Responses::mutable_serveruuid);
                                                  });
    table.add<service::Get_ServerDescription_Parameters>(
        "Get_ServerDescription", noMetadata(), [](const CallPointer& call, const auto&) {
            answer(call, serverDescription, &service::Get_ServerDescription_Responses::mutable_serverdescription);
        });
    table.add<service::Get_ServerVersion_Parameters>("Get_ServerVersion", noMetadata(),
                                                     [](const CallPointer& call, const auto&) {
                                                         answer(call, doselVersion,
                                                                &service::Get_ServerVersion_Responses::mutable_serverversion);
                                                     });
    table.add<service::Get_ServerVendorURL_Parameters>(
        "Get_ServerVendorURL", noMetadata(), [](const CallPointer& call, const auto&) {
            answer(call, serverVendorUrl, &service::Get_ServerVendorURL_Responses::mutable_servervendorurl);
        });
    table.add<service::Get_ImplementedFeatures_Parameters>(
        "Get_ImplementedFeatures", noMetadata(), [](const CallPointer& call, const auto&) {
            service::Get_ImplementedFeatures_Responses responses;
            // Taken from the same list that GetFeatureDefinition searches. An identifier added
            // there must also fit the pattern of isFeatureIdentifier, or it would be listed here
            // and yet refused when its definition is asked for.
            for (const FeatureDefinition& definition : featureDefinitions())
                responses.add_implementedfeatures()->set_value(std::string(definition.qualifiedIdentifier));
            call->reply(responses);
        });
}

} // namespace sila
