// The remote callers' one lock over HTTP (command/remote_lock.h): GET
// /api/lock says whether it is held and by whom (never its identifier),
// POST /api/lock takes it, POST /api/unlock gives it back. Calls that change
// something carry its identifier in the Lock-Identifier header; a lock
// without a time-out lasts while the holder keeps a request or an event
// stream open that carries it, and for the grace time after.
#pragma once

#include <string>
#include <string_view>

#include "net/api_error.h"

inline constexpr const char* lockIdentifierHeader = "Lock-Identifier";

[[nodiscard]] std::string apiLockJson();
// `identifier` and `timeoutS` as decoded; `peer` the caller's address.
[[nodiscard]] ApiReply takeApiLock(const std::string& identifier, long long timeoutS,
                                   const std::string& peer);
[[nodiscard]] ApiReply releaseApiLock(const std::string& identifier);
// 409 locked, with who holds the lock, for a call refused under it.
[[nodiscard]] ApiReply lockedOutReply(const std::string& text);

// A request or stream that carries `identifier`, for as long as it is open.
class LockPresence {
  public:
    explicit LockPresence(std::string identifier);
    ~LockPresence();
    LockPresence(const LockPresence&) = delete;
    LockPresence& operator=(const LockPresence&) = delete;

  private:
    std::string identifier_;
};

// Ends a lock taken over HTTP: the interface stops serving.
void endApiLock();
