// org.silastandard/core/AuthenticationService/v1 and the AccessToken
// metadata of org.silastandard/core/AuthorizationService/v1.
#include "AuthenticationService.pb.h"
#include "AuthorizationService.pb.h"
#include "command/audit.h"
#include "command/caller.h"
#include "sila/feature_definitions.h"
#include "sila/server_state.h"

namespace sila {

namespace {

namespace authentication = sila2::org::silastandard::core::authenticationservice::v1;
namespace authorization = sila2::org::silastandard::core::authorizationservice::v1;

} // namespace

// The Login and Logout handlers keep a reference to state, so it must outlive the table they are
// added to.
void addAuthenticationService(MethodTable& table, ServerState& state) {
    table.add<authentication::Login_Parameters>("Login", anyCall(), [&state](const CallPointer& call, const auto& request) {
        // The password is handed to login alone; the audit lines hold the user, the peer and the
        // outcome.
        const std::string user = request.useridentification().value();
        std::vector<std::string> features;
        for (const auto& feature : request.requestedfeatures()) features.push_back(feature.value());
        const AccessTokens::Granted granted =
            state.access.login(user, request.password().value(), request.requestedserver().value(), features);
        // The trail names whom the login was for, and the address it came from.
        const cmd::CallerScope caller({cmd::Origin::Sila, user, call->peer()});
        // Every refusal of login, be it the password, the server or a feature, is audited under
        // one code, with the reason in the message. The call is ended here, so the return must
        // stay ahead of the reply.
        if (!granted.refusal.ok()) {
            cmd::audit("login", cmd::refused("authentication_failed", granted.refusal.error_message()));
            call->end(granted.refusal);
            return;
        }
        // The count is of the names as requested. login refuses the whole request when one of them
        // is unknown, so none was left out.
        cmd::audit("login", cmd::done("A token for " + std::to_string(features.size()) + " features, " +
                                      std::to_string(granted.lifetimeS) + " s."));
        authentication::Login_Responses responses;
        responses.mutable_accesstoken()->set_value(granted.token);
        responses.mutable_tokenlifetime()->set_value(granted.lifetimeS);
        call->reply(responses);
    });
    table.add<authentication::Logout_Parameters>("Logout", anyCall(), [&state](const CallPointer& call, const auto& request) {
        // The request names no user; the name comes from the session just ended, which is why the
        // caller scope can only be set up afterwards.
        const std::optional<std::string> user = state.access.logout(request.accesstoken().value());
        if (!user) {
            // No user is known here, so no audit line is written. The error belongs to the
            // AuthenticationService, while admit reports the same name under the
            // AuthorizationService.
            call->end(definedError(qualifiedError(authenticationFeature, "InvalidAccessToken"),
                                   "The access token is not valid: never given, expired, or ended already."));
            return;
        }
        const cmd::CallerScope caller({cmd::Origin::Sila, *user, call->peer()});
        cmd::audit("logout", cmd::done("The token was ended."));
        call->reply(authentication::Logout_Responses{});
    });
    table.add<authorization::Get_FCPAffectedByMetadata_AccessToken_Parameters>(
        "Get_FCPAffectedByMetadata_AccessToken", anyCall(), [](const CallPointer& call, const auto&) {
            authorization::Get_FCPAffectedByMetadata_AccessToken_Responses responses;
            // Built from the served features, so a newly defined one is listed without a change
            // here.
            for (const FeatureDefinition& definition : featureDefinitions()) {
                const std::string_view name = definition.qualifiedIdentifier;
                // Leaves out the features that needsToken in access_tokens.cpp exempts, and the
                // two must stay in step. The match here is on part of the name and so covers any
                // version, whereas needsToken compares the whole identifier, v1 included.
                if (name.find("/SiLAService/") != std::string_view::npos ||
                    name.find("/AuthenticationService/") != std::string_view::npos ||
                    name.find("/AuthorizationService/") != std::string_view::npos)
                    continue;
                responses.add_affectedcalls()->set_value(std::string(name));
            }
            call->reply(responses);
        });
}

} // namespace sila
