/*
 * Answers who is acting on the current thread: the innermost CallerScope's caller, or else the
 * desktop user with the process-wide origin.
 */
#include "command/caller.h"

#include <array>
#include <atomic>
#include <pwd.h>
#include <unistd.h>

namespace cmd {

namespace {

std::atomic<Origin> localOrigin{Origin::Screen};
thread_local const Caller* scoped = nullptr;

std::string desktopUser() {
    passwd entry{};
    passwd* found = nullptr;
    std::array<char, 4096> buffer{};
    // A failed lookup or a user without an entry falls back to the number, such as "uid 1000".
    if (getpwuid_r(geteuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr)
        return found->pw_name;
    return "uid " + std::to_string(geteuid());
}

} // namespace

std::string_view originName(Origin origin) {
    switch (origin) {
    case Origin::Screen: return "screen";
    case Origin::DoselRun: return "dosel-run";
    case Origin::Http: return "HTTP";
    case Origin::Sila: return "SiLA 2";
    }
    return "screen";
}

void setLocalOrigin(Origin origin) { localOrigin.store(origin); }

Caller localCaller() {
    static const std::string user = desktopUser();
    return {localOrigin.load(), user, {}};
}

const Caller& currentCaller() {
    if (scoped != nullptr) return *scoped;
    thread_local Caller local;
    // Refreshed at each call, so a reference kept from an earlier call on this thread changes with
    // it.
    local = localCaller();
    return local;
}

// The previous pointer is saved before it is replaced, so nested scopes unwind in reverse order.
CallerScope::CallerScope(Caller caller) : outer(scoped), own(std::move(caller)) { scoped = &own; }

CallerScope::~CallerScope() { scoped = outer; }

} // namespace cmd
