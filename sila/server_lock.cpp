#include "sila/server_lock.h"

#include "LockController.pb.h"
#include "command/remote_lock.h"
#include "sila/sila_error.h"

namespace sila {

namespace {

constexpr const char* lockFeature = "org.silastandard/core/LockController/v1";
constexpr const char* via = "SiLA 2";

} // namespace

void ServerLock::start(int port) {
    serverPort = port;
}

void ServerLock::stop() {
    cmd::endRemoteLockVia(via);
}

ServerLock::Result ServerLock::lock(const std::string& identifier, std::chrono::seconds timeout,
                                    const Call& call) {
    auto connections = std::make_shared<PeerConnections>(serverPort);
    connections->add(call.connection());
    std::lock_guard held(mutex);
    if (cmd::takeRemoteLock({identifier, via, call.peer()}, timeout, [connections] {
            return connections->anyOpen();
        }) != cmd::LockTaken::Done)
        return Result::AlreadyLocked;
    holderConnections = connections;
    return Result::Done;
}

ServerLock::Result ServerLock::unlock(const std::string& identifier) {
    switch (cmd::releaseRemoteLock(identifier)) {
    case cmd::LockReleased::NotLocked:
        return Result::NotLocked;
    case cmd::LockReleased::WrongIdentifier:
        return Result::WrongIdentifier;
    case cmd::LockReleased::Done:
        break;
    }
    return Result::Done;
}

bool ServerLock::locked() const {
    return cmd::remoteLockHolder().has_value();
}

grpc::Status ServerLock::admit(const Call& call) {
    if (!cmd::remoteLockHolder()) return grpc::Status::OK;
    const auto& metadata = call.clientMetadata();
    const auto found = metadata.find(lockIdentifierHeader);
    if (found == metadata.end())
        return frameworkError(
            FrameworkError::InvalidMetadata,
            "The server is locked: the call must carry the LockIdentifier metadata.");
    sila2::org::silastandard::core::lockcontroller::v1::Metadata_LockIdentifier given;
    if (!given.ParseFromArray(found->second.data(), static_cast<int>(found->second.size())))
        return frameworkError(FrameworkError::InvalidMetadata,
                              "The LockIdentifier metadata is no message of its type.");
    if (!cmd::remoteLockAdmits(given.lockidentifier().value())) {
        const std::optional<cmd::LockHolder> holder = cmd::remoteLockHolder();
        return definedError(
            qualifiedError(lockFeature, "InvalidLockIdentifier"),
            "The server is locked with another identifier" +
                (holder ? ", by " + cmd::describeLockHolder(*holder) : std::string{}) + ".");
    }
    // The holder's calls may come on connections of their own: each one keeps the lock.
    std::lock_guard held(mutex);
    if (holderConnections) holderConnections->add(call.connection());
    return grpc::Status::OK;
}

} // namespace sila
