// Whether the connections that SiLA 2 calls came on are still open: a client
// holding a lock without a time-out holds it while it stays connected. gRPC
// tells no server when a connection closes, so the system's table of TCP
// connections is asked (/proc/net/tcp and tcp6, of the process's network
// namespace).
#pragma once

#include <mutex>
#include <set>
#include <string>

namespace sila {

class PeerConnections {
  public:
    explicit PeerConnections(int serverPort) : port(serverPort) {}
    // A call's peer, as gRPC names it ("ipv4:10.0.0.7:50112", "ipv6:[::1]:50112").
    void add(const std::string& peer);
    // True while one of them is still established to the server's port; the
    // closed ones are forgotten.
    [[nodiscard]] bool anyOpen();

  private:
    const int port;
    std::mutex mutex;
    std::set<std::string> peers;
};

} // namespace sila
