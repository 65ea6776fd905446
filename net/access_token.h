// The bearer token that a listener on any address but loopback requires: made
// on first use into the start directory's api-token (mode 0600, only the
// owner may read it), compared in constant time.
#pragma once

#include <string>
#include <string_view>

inline constexpr const char* accessTokenFile = "api-token";

// The token of `directory`/api-token, made when the file is missing. Empty,
// with `why` set, when it cannot be made or the file is readable by others.
std::string loadAccessToken(const std::string& directory, std::string& why);

// An "Authorization" header value "Bearer <token>" (the scheme in any case) that names `token`.
bool bearerMatches(std::string_view header, std::string_view token);
// The token of a "Bearer <token>" header value; empty when it is none.
std::string_view bearerToken(std::string_view header);
