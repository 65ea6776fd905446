// The users file as it is now: read again whenever it changed on disk (its
// inode, size or time), so a user added or removed counts at the next call
// without a restart. A file that cannot be read grants no one.
#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <vector>

#include "users/users_file.h"

namespace users {

class KnownUsers {
public:
    void watch(std::string startDirectory);
    // The users now, and why none when the file cannot be used.
    [[nodiscard]] std::vector<User> current(std::string* why = nullptr);
    // The user whose HTTP token `token` is.
    [[nodiscard]] std::optional<std::string> holderOf(std::string_view token);

private:
    std::mutex mutex;
    std::string directory;
    std::vector<User> list;
    std::string problem;
    struct stat seen {};
    bool read = false;
};

} // namespace users
