/*
 * Holds the one lock in a single object, which the free functions at the end call. Taking, ending
 * and admitting change its state under one mutex, and a watcher thread sleeps on the condition
 * variable until the lock may have run out. The screen and the audit trail are told after the
 * mutex is let go, so they may ask about the lock in turn. A generation count, raised at every
 * take and every end, tells the watcher whether the lock it asked about is still the one held.
 */
#include "command/remote_lock.h"

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "command/audit.h"
#include "command/screen.h"

namespace cmd {

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::chrono::milliseconds defaultGrace{60'000};
// How often the watcher asks whether the holder of a lock without a
// time-out is still connected, at most.
constexpr std::chrono::milliseconds presencePoll{5'000};
// ... and at least this long apart, also with no grace time at all.
constexpr std::chrono::milliseconds presencePollFloor{100};

// Takes seconds, with fractions: "2.5" gives 2500 ms. Empty text, trailing characters, negative
// values and more than a day fall back to the default; the negated range test also turns away NaN,
// for which every comparison is false.
std::chrono::milliseconds graceFromEnvironment() {
    const char* given = std::getenv("DOSEL_REMOTE_LOCK_GRACE_S");
    if (given == nullptr) return defaultGrace;
    char* end = nullptr;
    const double seconds = std::strtod(given, &end);
    if (end == given || *end != '\0' || !(seconds >= 0.0 && seconds <= 86'400.0))
        return defaultGrace;
    return std::chrono::milliseconds(static_cast<long long>(seconds * 1000.0));
}

class RemoteLock {
  public:
    ~RemoteLock() {
        {
            // The flag is set under the mutex so that the watcher cannot miss it between its loop
            // test and its wait. The join must follow, as destroying a joinable std::thread ends
            // the program.
            std::lock_guard held(mutex);
            stopping = true;
        }
        wake.notify_all();
        if (watcher.joinable()) watcher.join();
    }

    LockTaken take(LockHolder taker, std::chrono::seconds time, std::function<bool()> probe) {
        std::thread ended;
        {
            std::lock_guard held(mutex);
            // The present holder is refused too: taking again does not renew the lock.
            if (holder) return LockTaken::AlreadyLocked;
            holder = std::move(taker);
            timeout = time;
            lastUse = lastPresent = Clock::now();
            missingSince.reset();
            connected = std::move(probe);
            ++generation;
            // A watcher still in its loop is kept. After a quick end and take it finds the new
            // holder there and goes on with the new terms.
            if (!watching) {
                ended = std::move(watcher); // it has left its loop, or is about to
                watching = true;
                // The new thread waits for the mutex at its start, so it sees the lock only once
                // it is fully set up.
                watcher = std::thread([this] { watch(); });
            }
        }
        // Joined without the mutex: the old watcher may still be telling the screen, and a screen
        // that asks for the holder there needs it.
        if (ended.joinable()) ended.join();
        // Wakes a kept watcher that still sleeps towards the deadline of an earlier lock.
        wake.notify_all();
        currentScreen().remoteLockChanged();
        return LockTaken::Done;
    }

    // Ends the lock when `which` says so of its holder; true when it did.
    bool end(const std::function<bool(const LockHolder&)>& which) {
        {
            std::lock_guard held(mutex);
            // The test and the clearing share one hold of the mutex, so the lock that was judged
            // is the one ended. `which` must not call back into this object, as the mutex is not
            // recursive.
            if (!holder || !which(*holder)) return false;
            clear();
        }
        wake.notify_all();
        currentScreen().remoteLockChanged();
        return true;
    }

    std::optional<LockHolder> current() const {
        std::lock_guard held(mutex);
        return holder;
    }

    bool admits(std::string_view identifier) {
        std::lock_guard held(mutex);
        // With no lock held every identifier passes, an outdated one included.
        if (!holder) return true;
        if (identifier != holder->identifier) return false;
        // The watcher is not woken for this. With a time-out of 30 s and a call at 20 s, it wakes
        // at 30 s, works out the new end at 50 s and sleeps on.
        lastUse = lastPresent = Clock::now();
        missingSince.reset();
        return true;
    }

  private:
    // The caller holds the mutex. Raising the generation makes the watcher drop a probe's answer
    // that is still on its way.
    void clear() {
        holder.reset();
        connected = {};
        ++generation;
    }

    void watch() {
        std::unique_lock held(mutex);
        bool expired = false;
        while (!stopping && holder && !expired) {
            const Clock::time_point now = Clock::now();
            if (timeout != std::chrono::seconds::zero()) {
                const Clock::time_point end = lastUse + timeout;
                if (now >= end)
                    expired = true;
                else
                    wake.wait_until(held, end);
                // How the wait ended does not matter: the next pass works out the deadline anew,
                // which covers early wakes, renewals and a lock taken anew.
                continue;
            }
            // Without a probe, lastPresent moves only when a call is admitted, so the grace time
            // acts as a time-out on the holder's calls.
            if (!connected) {
                const Clock::time_point gone = lastPresent + grace;
                if (now >= gone) expired = true;
                else wake.wait_until(held, gone);
                continue;
            }
            // The probe may take locks of its own: asked without this one.
            const std::function<bool()> probe = connected;
            const std::uint64_t asked = generation;
            held.unlock();
            const bool present = probe();
            held.lock();
            if (asked != generation) continue; // ended or taken anew meanwhile
            // The holder went after the last look that found it, at the
            // earliest: the grace runs from the first look that did not.
            if (present) missingSince.reset();
            else if (!missingSince) missingSince = Clock::now();
            // A quarter of the grace within both bounds: 60 s gives 15 s, cut to 5 s; 2 s gives
            // 500 ms; 0 gives 100 ms.
            const Clock::time_point nextLook = Clock::now() + std::clamp(grace / 4, presencePollFloor, presencePoll);
            if (!missingSince) {
                wake.wait_until(held, nextLook);
                continue;
            }
            // Waking at this moment leads to one more look before the lock expires, so a holder
            // who is back by then keeps it. With no grace at all, the first look that misses the
            // holder ends the lock.
            const Clock::time_point gone = *missingSince + grace;
            if (Clock::now() >= gone) expired = true;
            else wake.wait_until(held, std::min(gone, nextLook));
        }
        // Copied before clear() empties it, for the audit text written without the mutex.
        const std::optional<LockHolder> ended = expired ? holder : std::nullopt;
        const bool renewable = timeout != std::chrono::seconds::zero();
        if (expired) clear();
        // Set in the same hold of the mutex as the last loop test: take() finds either a watcher
        // that will see its lock or none, and then starts one.
        watching = false;
        held.unlock();
        // Nothing expired: whoever ended the lock has told the screen, or the program is closing.
        if (!ended) return;
        currentScreen().remoteLockChanged();
        auditNote("lock ended", "the lock of " + describeLockHolder(*ended) +
                                    (renewable ? ": no call carried its identifier for its time-out"
                                               : ": its holder had no connection open for the grace time"));
    }

    const std::chrono::milliseconds grace = graceFromEnvironment();
    mutable std::mutex mutex;
    std::condition_variable wake;
    std::thread watcher;
    bool watching = false;
    bool stopping = false;
    std::optional<LockHolder> holder;
    std::chrono::seconds timeout{};
    Clock::time_point lastUse;
    Clock::time_point lastPresent;
    // The first look that found no connection of the holder's since it was last seen.
    std::optional<Clock::time_point> missingSince;
    std::function<bool()> connected;
    std::uint64_t generation = 0;
};

RemoteLock& remoteLock() {
    static RemoteLock lock;
    return lock;
}

} // namespace

LockTaken takeRemoteLock(LockHolder holder, std::chrono::seconds timeout,
                         std::function<bool()> connected) {
    return remoteLock().take(std::move(holder), timeout, std::move(connected));
}

LockReleased releaseRemoteLock(std::string_view identifier) {
    // Looked at first to tell a wrong identifier from no lock, as end() answers false to both. The
    // lock may go between the two calls, hence the second NotLocked.
    const std::optional<LockHolder> holder = remoteLock().current();
    if (!holder) return LockReleased::NotLocked;
    if (holder->identifier != identifier) return LockReleased::WrongIdentifier;
    // Released by whoever carries its identifier, as long as it is this lock.
    return remoteLock().end([&](const LockHolder& now) { return now.identifier == identifier; })
               ? LockReleased::Done
               : LockReleased::NotLocked;
}

void endRemoteLockVia(std::string_view via) {
    if (remoteLock().end([via](const LockHolder& holder) { return holder.via == via; }))
        auditNote("lock ended", "the " + std::string(via) + " interface stopped serving");
}

bool breakRemoteLock() {
    return remoteLock().end([](const LockHolder&) { return true; });
}

std::optional<LockHolder> remoteLockHolder() {
    return remoteLock().current();
}

// The identifier stays out: it opens the lock to whoever carries it.
std::string describeLockHolder(const LockHolder& holder) {
    std::string out = "the " + holder.via + " client";
    if (!holder.address.empty()) out += " at " + holder.address;
    return out;
}

bool remoteLockAdmits(std::string_view identifier) {
    return remoteLock().admits(identifier);
}

std::optional<Result> remoteLockRefusal(std::string_view identifier) {
    // More than a question: an admitted call renews the lock here.
    if (remoteLockAdmits(identifier)) return std::nullopt;
    const std::optional<LockHolder> holder = remoteLockHolder();
    if (!holder) return std::nullopt; // ended just now
    return refused(code::locked,
                   "The program is locked by " + describeLockHolder(*holder) +
                       (identifier.empty() ? ": the call must carry its lock identifier."
                                           : ": the call carries another lock identifier."));
}

} // namespace cmd
