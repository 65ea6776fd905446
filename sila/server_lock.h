// LockController over the program's one lock of remote callers
// (command/remote_lock.h): while a client holds it, every call of the locked
// features must carry its identifier as metadata, and HTTP is bound too. The
// stops (StopDosage, CancelCommand, CancelAll) are admitted under any lock.
// A lock without a time-out lasts while the client that took it or used it
// keeps a connection open, and for the grace time after the last has closed.
#pragma once

#include <chrono>
#include <memory>
#include <mutex>
#include <string>

#include "sila/call.h"
#include "sila/peer_connections.h"

namespace sila {

// The gRPC header that carries the lock identifier.
inline constexpr const char* lockIdentifierHeader =
    "sila-org.silastandard-core-lockcontroller-v1-metadata-lockidentifier-bin";

class ServerLock {
  public:
    enum class Result { Done, AlreadyLocked, NotLocked, WrongIdentifier };

    // `port`: the port the server listens on, where its clients' connections end.
    void start(int port);
    // Ends a lock that a SiLA 2 client holds: none can reach the server any more.
    void stop();

    Result lock(const std::string& identifier, std::chrono::seconds timeout, const Call& call);
    Result unlock(const std::string& identifier);
    [[nodiscard]] bool locked() const;
    // OK when the server is not locked or the call carries the identifier
    // (which renews the time-out); the error that refuses the call otherwise.
    [[nodiscard]] grpc::Status admit(const Call& call);

  private:
    int serverPort = 0;
    std::mutex mutex;
    // The connections of the holder's calls, while it holds the lock.
    std::shared_ptr<PeerConnections> holderConnections;
};

} // namespace sila
