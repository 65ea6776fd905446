/*
 * Answers the HTTP calls about the remote lock and counts which lock identifiers are in use by
 * open requests and streams. The lock itself is kept behind the cmd:: functions; this code turns
 * their results into JSON replies and writes each take and release to the audit trail. The two
 * sides meet in presence: LockPresence objects raise and lower its counts, and the callback given
 * to cmd::takeRemoteLock reads them to tell whether the holder is still there.
 */
#include "net/api_lock.h"

#include <map>
#include <mutex>
#include <nlohmann/json.hpp>

#include "command/audit.h"
#include "command/remote_lock.h"

namespace {

constexpr const char* via = "HTTP";

// Guards presence. It is held just for the map access and never across a call into cmd::, so
// present() can be called from the lock's code without a cycle of mutexes.
std::mutex presenceLock;
std::map<std::string, int, std::less<>>
    presence; // open requests and streams by the identifier they carry

bool present(const std::string& identifier) {
    std::lock_guard held(presenceLock);
    const auto found = presence.find(identifier);
    return found != presence.end() && found->second > 0;
}

// Bytes that are not valid UTF-8 are replaced; with the default handler dump() would throw on them
// and the caller would get no proper reply.
std::string dumped(const nlohmann::json& value) {
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

nlohmann::json holderJson(const cmd::LockHolder& holder) {
    return {{"via", holder.via},
            {"address", holder.address},
            {"text", cmd::describeLockHolder(holder)}};
}

} // namespace

std::string apiLockJson() {
    const std::optional<cmd::LockHolder> holder = cmd::remoteLockHolder();
    if (!holder) return dumped({{"locked", false}});
    return dumped({{"locked", true}, {"holder", holderJson(*holder)}});
}

ApiReply takeApiLock(const std::string& identifier, long long timeoutS, const std::string& peer) {
    // The callback owns a copy of the identifier, because the reference may be gone by the time
    // the lock asks.
    const cmd::LockTaken taken =
        cmd::takeRemoteLock({identifier, via, peer}, std::chrono::seconds(timeoutS),
                            [identifier] { return present(identifier); });
    // The identifier is the holder's key: the trail names the holder, not it.
    cmd::audit("lock take: time-out " + std::to_string(timeoutS) + " s",
               taken == cmd::LockTaken::Done
                   ? cmd::done("The program is locked.")
                   : cmd::refused(cmd::code::locked, "The program is locked already."));
    if (taken == cmd::LockTaken::Done)
        return {200, dumped({{"ok", true},
                             {"done", "The lock is taken: calls that change something carry its "
                                      "identifier in the Lock-Identifier header."}})};
    // The lock may have been given back since the refusal, so the holder can be missing here; the
    // reply is then still 409, but names nobody.
    const std::optional<cmd::LockHolder> holder = cmd::remoteLockHolder();
    nlohmann::json body{
        {"code", api_code::locked}, {"refusal", cmd::code::locked},
        {"error", "The program is locked already" +
                      (holder ? " by " + cmd::describeLockHolder(*holder) : std::string{}) + "."}};
    if (holder) body["holder"] = holderJson(*holder);
    return {409, dumped(body)};
}

ApiReply lockedOutReply(const std::string& text) {
    nlohmann::json body{{"code", api_code::locked}, {"refusal", cmd::code::locked}, {"error", text}};
    if (const std::optional<cmd::LockHolder> holder = cmd::remoteLockHolder())
        body["holder"] = holderJson(*holder);
    return {409, dumped(body)};
}

ApiReply releaseApiLock(const std::string& identifier) {
    const cmd::LockReleased released = cmd::releaseRemoteLock(identifier);
    cmd::audit("lock release",
               released == cmd::LockReleased::Done
                   ? cmd::done("The program is unlocked.")
                   : cmd::refused(released == cmd::LockReleased::NotLocked ? api_code::notLocked
                                                                           : cmd::code::locked,
                                  "The lock was not released."));
    switch (released) {
    case cmd::LockReleased::Done:
        return {200, dumped({{"ok", true}, {"done", "The lock was given back."}})};
    case cmd::LockReleased::NotLocked:
        return apiError(409, api_code::notLocked, "The program is not locked.");
    case cmd::LockReleased::WrongIdentifier:
        break;
    }
    return apiError(409, api_code::locked, "The program is locked with another identifier.");
}

LockPresence::LockPresence(std::string identifier) : identifier_(std::move(identifier)) {
    // A caller without an identifier is not counted. The destructor makes the same test, so each
    // increment has its decrement.
    if (identifier_.empty()) return;
    std::lock_guard held(presenceLock);
    ++presence[identifier_];
}

LockPresence::~LockPresence() {
    if (identifier_.empty()) return;
    std::lock_guard held(presenceLock);
    // With a stream and a request open under one identifier the count is 2: the first to close
    // leaves 1, the second erases the entry.
    if (const auto found = presence.find(identifier_);
        found != presence.end() && --found->second <= 0)
        presence.erase(found);
}

void endApiLock() {
    cmd::endRemoteLockVia(via);
}
