#include "sila/server_lock.h"

#include "LockController.pb.h"
#include "command/audit.h"
#include "sila/sila_error.h"

namespace sila {

namespace {

constexpr const char* lockFeature = "org.silastandard/core/LockController/v1";

} // namespace

void ServerLock::start(std::function<void(bool)> changed) {
    std::lock_guard held(mutex);
    listener = std::move(changed);
    stopping = false;
    timer = std::thread([this] { watch(); });
}

void ServerLock::stop() {
    {
        std::lock_guard held(mutex);
        stopping = true;
        const bool wasLocked = isLocked;
        isLocked = false;
        if (wasLocked && listener) listener(false);
    }
    wake.notify_all();
    if (timer.joinable()) timer.join();
}

void ServerLock::watch() {
    std::unique_lock held(mutex);
    while (!stopping) {
        if (!isLocked || timeout == Clock::duration::zero()) {
            wake.wait(held);
            continue;
        }
        const Clock::time_point end = lastUse + timeout;
        if (Clock::now() < end) {
            wake.wait_until(held, end);
            continue;
        }
        isLocked = false;
        holder.clear();
        if (listener) listener(false);
        cmd::auditNote("lock ended", "no call carried its identifier for its time-out");
    }
}

ServerLock::Result ServerLock::lock(const std::string& identifier, std::chrono::seconds time) {
    {
        std::lock_guard held(mutex);
        if (isLocked) return Result::AlreadyLocked;
        isLocked = true;
        holder = identifier;
        timeout = time;
        lastUse = Clock::now();
        if (listener) listener(true);
    }
    wake.notify_all();
    return Result::Done;
}

ServerLock::Result ServerLock::unlock(const std::string& identifier) {
    std::lock_guard held(mutex);
    if (!isLocked) return Result::NotLocked;
    if (identifier != holder) return Result::WrongIdentifier;
    isLocked = false;
    holder.clear();
    if (listener) listener(false);
    return Result::Done;
}

bool ServerLock::locked() const {
    std::lock_guard held(mutex);
    return isLocked;
}

grpc::Status ServerLock::admit(const Call& call) {
    std::lock_guard held(mutex);
    if (!isLocked) return grpc::Status::OK;
    const auto& metadata = call.clientMetadata();
    const auto found = metadata.find(lockIdentifierHeader);
    if (found == metadata.end())
        return frameworkError(FrameworkError::InvalidMetadata,
                              "The server is locked: the call must carry the LockIdentifier metadata.");
    sila2::org::silastandard::core::lockcontroller::v1::Metadata_LockIdentifier given;
    if (!given.ParseFromArray(found->second.data(), static_cast<int>(found->second.size())))
        return frameworkError(FrameworkError::InvalidMetadata, "The LockIdentifier metadata is no message of its type.");
    if (given.lockidentifier().value() != holder)
        return definedError(qualifiedError(lockFeature, "InvalidLockIdentifier"),
                            "The server is locked with another identifier.");
    lastUse = Clock::now();
    return grpc::Status::OK;
}

} // namespace sila
