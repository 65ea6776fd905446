// The one lock of the remote callers. A SiLA 2 client takes it with
// LockController, an HTTP client with POST /api/lock; while it is held, every
// call of either interface that changes something must carry its identifier,
// and is refused with the code "locked" and who holds it otherwise. A stop
// needs no identifier, from any caller; the operator at the screen is not
// bound by it and can always break it.
//
// A lock with a time-out ends when no call carried its identifier for that
// long. One without (0) ends when its holder has had no connection to the
// program for the grace time: 60 s, or DOSEL_REMOTE_LOCK_GRACE_S of the
// environment. A watcher thread runs only while a lock is held. Every change
// reaches the window titles (app/remote_control.h).
//
// Any thread.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "command/command_result.h"

namespace cmd {

struct LockHolder {
    std::string identifier; // what calls under the lock carry
    std::string via;        // "SiLA 2" or "HTTP"
    std::string address;    // where the holder called from when it took the lock
};

enum class LockTaken { Done, AlreadyLocked };
enum class LockReleased { Done, NotLocked, WrongIdentifier };

// `connected`: whether the holder has a connection to the program now; asked
// by the watcher, without the lock's own mutex held, while a lock without a
// time-out is held. Empty: presence is the holder's calls alone.
[[nodiscard]] LockTaken takeRemoteLock(LockHolder holder, std::chrono::seconds timeout,
                                       std::function<bool()> connected = {});
[[nodiscard]] LockReleased releaseRemoteLock(std::string_view identifier);
// Ends the lock when it was taken over `via` (that interface stops serving).
void endRemoteLockVia(std::string_view via);
// The operator's break, from the screen; false when no lock was held.
bool breakRemoteLock();

[[nodiscard]] std::optional<LockHolder> remoteLockHolder();
// "the SiLA 2 client at 10.0.0.7": never its identifier
[[nodiscard]] std::string describeLockHolder(const LockHolder& holder);

// Whether a call that carries `identifier` (empty: none) may change
// something now; one it admits under the lock renews the lock's time-out.
[[nodiscard]] bool remoteLockAdmits(std::string_view identifier);
// The refusal of such a call when it is not admitted.
[[nodiscard]] std::optional<Result> remoteLockRefusal(std::string_view identifier);

} // namespace cmd
