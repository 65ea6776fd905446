/*
 * Takes, releases and checks the program-wide remote lock on behalf of SiLA clients. The lock
 * itself is kept by the command layer; this class adds the set of connections that shows whether
 * the holder is still there. lock() creates that set, and admit() extends it with the connection
 * of each call let through while locked. start() has to come first, since the set is built with
 * the server's port.
 */
#include "sila/server_lock.h"

#include <functional>

#include "LockController.pb.h"
#include "command/audit.h"
#include "command/caller.h"
#include "command/remote_lock.h"
#include "sila/sila_error.h"

namespace sila {

namespace {

constexpr const char* lockFeature = "org.silastandard/core/LockController/v1";
// Marks locks taken here, so that stop() ends these and leaves one taken by another route in
// place.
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
    // Held until the new set is stored: a call being admitted meanwhile waits, then adds its
    // connection to the new set.
    std::lock_guard held(mutex);
    // The callback owns a share of the set, which therefore outlives a later change of
    // holderConnections. When the lock is refused, the present holder's set stays as it was.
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

// Also true for a lock that was taken outside this class, as the command layer is asked.
bool ServerLock::locked() const {
    return cmd::remoteLockHolder().has_value();
}

namespace {

// A call the lock turns away is in the audit trail as the caller's, as it is
// over HTTP.
grpc::Status refusedUnderLock(const Call& call, const std::string& text,
                              const std::function<grpc::Status(const std::string&)>& error) {
    // The scope must exist before the audit call, so that the entry is recorded under this caller.
    const cmd::CallerScope caller({cmd::Origin::Sila, call.userName(), call.peer()});
    cmd::audit("remote call under the lock", cmd::refused(cmd::code::locked, text));
    return error(text);
}

grpc::Status invalidMetadata(const std::string& text) { return frameworkError(FrameworkError::InvalidMetadata, text); }

} // namespace

grpc::Status ServerLock::admit(const Call& call) {
    // Without a lock the metadata is not looked at, so a stale identifier does no harm.
    if (!cmd::remoteLockHolder()) return grpc::Status::OK;
    const auto& metadata = call.clientMetadata();
    const auto found = metadata.find(lockIdentifierHeader);
    if (found == metadata.end())
        return refusedUnderLock(call, "The server is locked: the call must carry the LockIdentifier metadata.",
                                invalidMetadata);
    sila2::org::silastandard::core::lockcontroller::v1::Metadata_LockIdentifier given;
    if (!given.ParseFromArray(found->second.data(), static_cast<int>(found->second.size())))
        return refusedUnderLock(call, "The LockIdentifier metadata is no message of its type.", invalidMetadata);
    if (!cmd::remoteLockAdmits(given.lockidentifier().value())) {
        // Asked anew, because the lock may have ended since the check; the message then names no
        // holder.
        const std::optional<cmd::LockHolder> holder = cmd::remoteLockHolder();
        return refusedUnderLock(call,
                                "The server is locked with another identifier" +
                                    (holder ? ", by " + cmd::describeLockHolder(*holder) : std::string{}) + ".",
                                [](const std::string& text) {
                                    // A wrong identifier is an error defined by the lock feature,
                                    // whereas missing or unreadable metadata is a framework error.
                                    return definedError(qualifiedError(lockFeature, "InvalidLockIdentifier"), text);
                                });
    }
    // The holder's calls may come on connections of their own: each one keeps the lock.
    std::lock_guard held(mutex);
    // The set is null until a lock has been taken through lock().
    if (holderConnections) holderConnections->add(call.connection());
    return grpc::Status::OK;
}

} // namespace sila
