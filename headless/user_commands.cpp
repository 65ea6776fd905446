/*
 * Adds, changes or removes a user by reading the whole users file, editing the list in memory and
 * writing it all back. The audit entry follows a successful write, so a change that failed is not
 * recorded as done. Refused input exits with 2, and trouble with the file or the random numbers
 * exits with 1. Messages and prompts go to standard error, which leaves standard output to the new
 * token.
 */
#include "headless/user_commands.h"

#include <algorithm>
#include <cstdio>
#include <iostream>
#include <optional>
#include <termios.h>
#include <unistd.h>

#include "command/audit.h"
#include "users/password_hash.h"
#include "users/users_file.h"

namespace {

constexpr std::size_t shortestPassword = 8;

std::string here(const std::string& directory) { return directory.empty() ? std::string(".") : directory; }

// One line of the terminal with its echo off, or of standard input.
std::optional<std::string> readSecretLine(const char* prompt) {
    // Prompt and echo handling apply to a terminal; piped input is read as a plain line.
    const bool terminal = isatty(STDIN_FILENO) != 0;
    termios saved{};
    if (terminal) {
        std::fprintf(stderr, "%s", prompt);
        std::fflush(stderr);
        // Without the saved settings the echo could not be restored afterwards, so nothing is
        // read.
        if (tcgetattr(STDIN_FILENO, &saved) != 0) return std::nullopt;
        termios quiet = saved;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        // TCSAFLUSH also drops input typed before the prompt, so it cannot become part of the
        // password.
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
    }
    std::string line;
    const bool got = static_cast<bool>(std::getline(std::cin, line));
    // Restored before the result is looked at, so end of input leaves the echo on too. The newline
    // stands in for the Enter that was not echoed.
    if (terminal) {
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
        std::fputc('\n', stderr);
    }
    if (!got) return std::nullopt;
    // getline removes the LF alone; the CR of a CR LF line would otherwise be hashed with the
    // password.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
}

int fail(const std::string& why, int code) {
    std::fprintf(stderr, "dosel-run: %s\n", why.c_str());
    return code;
}

// The change, in the trail of the directory, as dosel-run's.
void audited(const std::string& directory, const std::string& action, const cmd::Result& result) {
    // The change is already in the users file at this point. A trail that cannot be opened gives a
    // message, and the command's exit code stays as it was.
    std::string why;
    if (!cmd::openAudit(here(directory), why)) {
        std::fprintf(stderr, "dosel-run: the audit trail cannot be written, the change is not in it: %s\n", why.c_str());
        return;
    }
    cmd::audit(action, result);
    cmd::closeAudit();
}

} // namespace

int addUser(const std::string& directory, const std::string& name) {
    if (!users::validName(name))
        return fail("a user's name is 1 to 64 letters, digits, '.', '_' or '-', not starting with '-': " + name, 2);
    std::string why;
    std::optional<std::vector<users::User>> list = users::readUsers(here(directory), why);
    if (!list) return fail(why, 1);
    const std::optional<std::string> password = readSecretLine(("Password for " + name + ": ").c_str());
    if (!password) return fail("no password was given", 2);
    if (password->size() < shortestPassword)
        return fail("a password has at least " + std::to_string(shortestPassword) + " characters", 2);
    // Piped input supplies a single line, so the repeat is asked for at a terminal.
    if (isatty(STDIN_FILENO) != 0) {
        const std::optional<std::string> again = readSecretLine("The same again: ");
        if (!again || *again != *password) return fail("the two passwords differ: nothing was changed", 2);
    }
    // The user's entry receives the token's hash, not the token, so the print at the end is the
    // one chance to read it.
    const std::string token = users::randomToken();
    users::User user{name, users::hashPassword(*password), users::tokenHash(token)};
    // Checked before the list is touched, so a failure here leaves the users file as it was.
    if (token.empty() || user.passwordHash.empty()) return fail("no random numbers for the salt and the token", 1);
    const auto known = std::find_if(list->begin(), list->end(), [&name](const users::User& u) { return u.name == name; });
    // Decided before push_back, which may invalidate the iterator `known`.
    const bool replaced = known != list->end();
    // The whole entry is replaced, so the earlier token's hash goes together with the earlier
    // password.
    if (replaced) *known = user;
    else list->push_back(user);
    if (!users::writeUsers(here(directory), *list, why)) return fail(why, 1);
    audited(directory, "user " + std::string(replaced ? "password changed: " : "added: ") + name,
            cmd::done(replaced ? "A new password and HTTP token." : "With a password and an HTTP token."));
    std::fprintf(stderr, "dosel-run: %s %s; the HTTP token below is shown this once\n", name.c_str(),
                 replaced ? "has a new password and a new HTTP token" : "was added");
    std::printf("%s\n", token.c_str());
    return 0;
}

int removeUser(const std::string& directory, const std::string& name) {
    std::string why;
    std::optional<std::vector<users::User>> list = users::readUsers(here(directory), why);
    if (!list) return fail(why, 1);
    const auto known = std::find_if(list->begin(), list->end(), [&name](const users::User& u) { return u.name == name; });
    // An unknown name ends here, before the file is written or an audit entry is made.
    if (known == list->end()) return fail(name + " is no user", 2);
    list->erase(known);
    if (!users::writeUsers(here(directory), *list, why)) return fail(why, 1);
    audited(directory, "user removed: " + name, cmd::done("Logins and tokens of this user are refused from now on."));
    std::fprintf(stderr, "dosel-run: %s was removed\n", name.c_str());
    return 0;
}
