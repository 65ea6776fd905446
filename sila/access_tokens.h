// Who may call the server: Login of AuthenticationService checks a user of
// the start directory's users file and gives an access token for the
// features asked for, good for its lifetime or until Logout; every call of
// the other features (not SiLAService, AuthenticationService or
// AuthorizationService) must then carry it as the AccessToken metadata. When
// no login is asked for (loopback, by default) a call needs none, and one
// that carries a valid token is still named by its user.
#pragma once

#include <chrono>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "sila/call.h"
#include "users/known_users.h"

namespace sila {

inline constexpr const char* accessTokenHeader = "sila-org.silastandard-core-authorizationservice-v1-metadata-accesstoken-bin";
inline constexpr const char* authenticationFeature = "org.silastandard/core/AuthenticationService/v1";
inline constexpr const char* authorizationFeature = "org.silastandard/core/AuthorizationService/v1";

class AccessTokens {
public:
    using Clock = std::chrono::steady_clock;

    void configure(bool required, std::chrono::seconds lifetime, std::string startDirectory, std::string serverUuid);
    [[nodiscard]] bool required() const { return loginRequired; }

    struct Granted {
        grpc::Status refusal; // OK when the token was given
        std::string token;
        std::int64_t lifetimeS = 0;
    };
    Granted login(const std::string& user, const std::string& password, const std::string& requestedServer,
                  const std::vector<std::string>& features);
    // The token's user; none when the token was not valid.
    std::optional<std::string> logout(const std::string& token);
    // The gate of every call (MethodTable::setGate).
    grpc::Status admit(const Call& call, std::string_view feature);

private:
    struct Session {
        std::string user;
        Clock::time_point expires;
        std::set<std::string, std::less<>> features;
    };
    // Under `mutex`: the users now; a removed user's tokens end.
    std::vector<users::User> refreshUsers();
    void forgetExpired(Clock::time_point now);

    std::mutex mutex;
    std::mutex passwordCheck;
    bool loginRequired = false;
    std::chrono::seconds tokenLifetime{3600};
    std::string directory;
    std::string uuid;
    // By the SHA-256 of the token: the map's lookup tells nothing of a token's bytes.
    std::map<std::string, Session, std::less<>> sessions;
    users::KnownUsers known;
};

} // namespace sila
