// Passwords and tokens, checked without keeping them: scrypt (OpenSSL) with a
// random salt for a password, SHA-256 for a random token, each compared in
// constant time.
#pragma once

#include <string>
#include <string_view>

namespace users {

// "scrypt:N:r:p:<salt hex>:<hash hex>" of `password`; empty when no random
// salt could be had.
[[nodiscard]] std::string hashPassword(std::string_view password);
// Whether `password` gives `stored`. A stored text of another form never
// matches; the work is done all the same, so a missing user takes as long.
[[nodiscard]] bool passwordMatches(std::string_view password, std::string_view stored);

// 32 random bytes as 64 hex digits; empty when none could be had.
[[nodiscard]] std::string randomToken();
[[nodiscard]] std::string tokenHash(std::string_view token);
[[nodiscard]] bool sameHash(std::string_view a, std::string_view b);

} // namespace users
