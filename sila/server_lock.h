// The lock of LockController: while a client holds it, every call of the
// locked features must carry its identifier as metadata. The lock ends by
// UnlockServer or when no call carried the identifier for its time-out; one
// timer thread watches that, whatever the number of clients.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "sila/call.h"

namespace sila {

// The gRPC header that carries the lock identifier.
inline constexpr const char* lockIdentifierHeader = "sila-org.silastandard-core-lockcontroller-v1-metadata-lockidentifier-bin";

class ServerLock {
public:
    using Clock = std::chrono::steady_clock;
    enum class Result { Done, AlreadyLocked, NotLocked, WrongIdentifier };

    // `changed` hears every change of the lock (on whichever thread made it).
    void start(std::function<void(bool locked)> changed);
    void stop();

    Result lock(const std::string& identifier, std::chrono::seconds timeout);
    Result unlock(const std::string& identifier);
    [[nodiscard]] bool locked() const;
    // OK when the server is not locked or the call carries the identifier
    // (which renews the time-out); the error that refuses the call otherwise.
    [[nodiscard]] grpc::Status admit(const Call& call);

private:
    void watch();

    mutable std::mutex mutex;
    std::condition_variable wake;
    std::thread timer;
    bool stopping = false;
    bool isLocked = false;
    std::string holder;
    Clock::duration timeout{};
    Clock::time_point lastUse;
    std::function<void(bool)> listener;
};

} // namespace sila
