// The users of the remote interfaces: the start directory's file "users"
// (mode 0600, the owner's alone), one line a user: the name, the password's
// scrypt hash with its salt and cost, and the SHA-256 of the user's own HTTP
// token. Neither a password nor a token is kept.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace users {

inline constexpr const char* usersFile = "users";

struct User {
    std::string name;
    std::string passwordHash; // "scrypt:N:r:p:<salt hex>:<hash hex>"
    std::string tokenHash;    // SHA-256 of the HTTP token, 64 hex digits
};

// Letters, digits, '.', '_', '-'; 1 to 64 of them, not starting with '-'.
[[nodiscard]] bool validName(std::string_view name);

// The users of a file's text; a line that is no user's makes the whole text
// refused (nothing, `why` set), so a damaged file grants no one.
[[nodiscard]] std::optional<std::vector<User>> parseUsers(std::string_view text, std::string& why);
[[nodiscard]] std::string usersText(const std::vector<User>& list);

// `directory`/users: none when it is missing; refused (nothing, `why`) when
// others may read or write it, it is no regular file, or it is damaged.
[[nodiscard]] std::optional<std::vector<User>> readUsers(const std::string& directory, std::string& why);
// Replaces the file as a whole, 0600.
[[nodiscard]] bool writeUsers(const std::string& directory, const std::vector<User>& list, std::string& why);

} // namespace users
