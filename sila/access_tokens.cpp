/*
 * Gives out access tokens bound to a user and a set of features, and checks them on later calls.
 * login verifies the password and files a Session under the hash of a new random token; admit and
 * logout hash the token they receive to find that Session again. The sessions, users and settings
 * are shared under mutex, while passwordCheck covers the slow password check and is never held
 * together with mutex. There is no timer: expired sessions are dropped when login, logout or admit
 * come to look.
 */
#include "sila/access_tokens.h"

#include <algorithm>
#include <cctype>

#include "AuthorizationService.pb.h"
#include "sila/feature_definitions.h"
#include "sila/sila_error.h"
#include "users/password_hash.h"

namespace sila {

namespace {

// A client that logs in again and again cannot fill the memory.
constexpr std::size_t sessionLimit = 1000;

// Ignores the case of letters. The sizes are compared first because std::equal would otherwise
// read past a shorter b, and the casts are needed because tolower is undefined for negative char
// values.
bool sameIdentifier(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

// The features a token may be given for: every one but those that never ask for it.
bool needsToken(std::string_view feature) {
    return !sameIdentifier(feature, "org.silastandard/core/SiLAService/v1") &&
           !sameIdentifier(feature, authenticationFeature) && !sameIdentifier(feature, authorizationFeature);
}

grpc::Status invalidToken(std::string_view why) {
    return definedError(qualifiedError(authorizationFeature, "InvalidAccessToken"), why);
}

} // namespace

// Clearing the sessions ends every token given under the earlier settings, so all the sessions in
// the map share one lifetime.
void AccessTokens::configure(bool required, std::chrono::seconds lifetime, std::string startDirectory,
                             std::string serverUuid) {
    std::lock_guard held(mutex);
    loginRequired = required;
    tokenLifetime = lifetime;
    directory = std::move(startDirectory);
    uuid = std::move(serverUuid);
    sessions.clear();
    known.watch(directory);
}

// Sessions are matched to users by name. An empty list of users therefore ends every session.
std::vector<users::User> AccessTokens::refreshUsers() {
    std::vector<users::User> list = known.current();
    std::erase_if(sessions, [&list](const auto& entry) {
        return std::none_of(list.begin(), list.end(), [&entry](const users::User& u) { return u.name == entry.second.user; });
    });
    return list;
}

// A token is over at the very moment it expires: with 3600 s it is gone at 3600, not just after.
// The steady clock keeps this independent of changes to the system time.
void AccessTokens::forgetExpired(Clock::time_point now) {
    std::erase_if(sessions, [now](const auto& entry) { return entry.second.expires <= now; });
}

AccessTokens::Granted AccessTokens::login(const std::string& user, const std::string& password,
                                          const std::string& requestedServer, const std::vector<std::string>& features) {
    // Copied out so that the lock can be released before the password check; otherwise every admit
    // would wait for it.
    std::string stored;
    {
        std::lock_guard held(mutex);
        for (const users::User& u : refreshUsers())
            if (u.name == user) stored = u.passwordHash;
    }
    // Outside the tokens' lock: the check takes a while, and every user takes as
    // long. One check at a time, so a flood of logins costs one check's memory
    // (32 MiB) and one core, never the computer's.
    bool accepted = false;
    {
        std::lock_guard checking(passwordCheck);
        accepted = users::passwordMatches(password, stored);
    }
    const auto refused = [](std::string_view why) {
        return Granted{definedError(qualifiedError(authenticationFeature, "AuthenticationFailed"), why), {}, 0};
    };
    if (!accepted) return refused("The user and password were not accepted.");
    std::lock_guard held(mutex);
    if (!sameIdentifier(requestedServer, uuid)) return refused("The requested server is not this server: " + requestedServer);
    // Built aside and stored only at the end, so a refusal over a feature leaves no session
    // behind.
    Session session{user, Clock::now() + tokenLifetime, {}};
    const std::span<const FeatureDefinition> definitions = featureDefinitions();
    for (const std::string& feature : features) {
        const auto served = std::find_if(definitions.begin(), definitions.end(),
                                         [&feature](const FeatureDefinition& d) {
                                             return sameIdentifier(d.qualifiedIdentifier, feature);
                                         });
        if (served == definitions.end()) return refused("This server has no feature " + feature);
        // Keeps the server's own spelling, not the client's, because the lookup in admit is exact.
        // A feature asked for twice, once in capitals, becomes one entry.
        session.features.emplace(served->qualifiedIdentifier);
    }
    if (session.features.empty()) return refused("No feature was requested for the token.");
    forgetExpired(Clock::now());
    // Makes room instead of refusing: with 1000 live sessions the one ending soonest goes, which
    // is the oldest login as all lifetimes are equal. The map thus never holds more than 1000.
    if (sessions.size() >= sessionLimit) {
        const auto soonest = std::min_element(sessions.begin(), sessions.end(), [](const auto& a, const auto& b) {
            return a.second.expires < b.second.expires;
        });
        sessions.erase(soonest);
    }
    Granted granted{grpc::Status::OK, users::randomToken(), tokenLifetime.count()};
    // An empty token means that none could be made; it must not be stored as a key.
    if (granted.token.empty()) return refused("No random numbers for a token.");
    // Only the hash is kept, so the token itself cannot be read back from the sessions later.
    sessions.emplace(users::tokenHash(granted.token), std::move(session));
    return granted;
}

// Expired sessions are dropped first, so an expired token gives the same empty result as an
// unknown one.
std::optional<std::string> AccessTokens::logout(const std::string& token) {
    std::lock_guard held(mutex);
    forgetExpired(Clock::now());
    const auto session = sessions.find(users::tokenHash(token));
    if (session == sessions.end()) return std::nullopt;
    std::string user = session->second.user;
    sessions.erase(session);
    return user;
}

grpc::Status AccessTokens::admit(const Call& call, std::string_view feature) {
    if (!needsToken(feature)) return grpc::Status::OK;
    const auto& metadata = call.clientMetadata();
    const auto found = metadata.find(accessTokenHeader);
    std::lock_guard held(mutex);
    // Without a token the call passes only when no login is required, and then no user is set on
    // it.
    if (found == metadata.end()) {
        if (!loginRequired) return grpc::Status::OK;
        return frameworkError(FrameworkError::InvalidMetadata,
                              "The call must carry the AccessToken metadata of the AuthorizationService: log in "
                              "with Login of the AuthenticationService first.");
    }
    // From here on the token is checked even when no login is required, so a call with an invalid
    // one is refused where a call with none would pass.
    sila2::org::silastandard::core::authorizationservice::v1::Metadata_AccessToken given;
    if (!given.ParseFromArray(found->second.data(), static_cast<int>(found->second.size())))
        return frameworkError(FrameworkError::InvalidMetadata, "The AccessToken metadata is no message of its type.");
    (void)refreshUsers();
    // Removed users and expired sessions are cleared before the lookup, so their tokens fail
    // exactly like unknown ones.
    const Clock::time_point now = Clock::now();
    forgetExpired(now);
    const auto session = sessions.find(users::tokenHash(given.accesstoken().value()));
    if (session == sessions.end())
        return invalidToken("The access token is not valid: never given, expired, or ended by Logout.");
    if (!session->second.features.contains(feature))
        return invalidToken("The access token was not given for " + std::string(feature) + ".");
    call.setUser(session->second.user);
    return grpc::Status::OK;
}

} // namespace sila
