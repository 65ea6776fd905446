/*
 * Keeps a parsed copy of the users file and parses it again once stat shows another inode, device,
 * size or modification time. holderOf hashes the token and looks for that hash in the list
 * current() returns; it takes no lock itself, because current() locks the mutex.
 */
#include "users/known_users.h"

#include "users/password_hash.h"

namespace users {

namespace {

bool sameFile(const struct stat& a, const struct stat& b) {
    return a.st_ino == b.st_ino && a.st_dev == b.st_dev && a.st_size == b.st_size &&
           a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec;
}

} // namespace

void KnownUsers::watch(std::string startDirectory) {
    std::lock_guard held(mutex);
    directory = std::move(startDirectory);
    read = false;
}

std::vector<User> KnownUsers::current(std::string* why) {
    std::lock_guard held(mutex);
    struct stat now {};
    const bool there = stat((directory + "/" + usersFile).c_str(), &now) == 0;
    if (!read || !there || !sameFile(now, seen)) {
        problem.clear();
        std::optional<std::vector<User>> fresh = there ? readUsers(directory, problem) : std::vector<User>{};
        list = fresh ? std::move(*fresh) : std::vector<User>{};
        // The stat from before the reading is kept, so a file replaced in between differs at the
        // next call and is read again.
        seen = now;
        read = there;
    }
    if (why != nullptr) *why = problem;
    return list;
}

std::optional<std::string> KnownUsers::holderOf(std::string_view token) {
    const std::string hash = tokenHash(token);
    std::optional<std::string> holder;
    // Every user is compared, in constant time each.
    for (const User& user : current())
        if (sameHash(hash, user.tokenHash)) holder = user.name;
    return holder;
}

} // namespace users
