/*
 * Tells whether a remembered gRPC peer still has an established TCP connection to the server's
 * port. add() stores the peer's text as it comes; anyOpen() reads the kernel's tables, brings both
 * notations to one binary form and compares them there. Peers without a match are erased during
 * that check, so the set shrinks only when anyOpen() is called. The mutex guards the set, which
 * add() and anyOpen() share.
 */
#include "sila/peer_connections.h"

#include <algorithm>
#include <arpa/inet.h>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <netinet/in.h>
#include <sstream>
#include <string_view>
#include <vector>

namespace sila {

namespace {

// An endpoint as 16 bytes (IPv4 as its IPv4-mapped IPv6 form) and a port.
struct Endpoint {
    std::array<unsigned char, 16> address{};
    int port = -1;
    bool operator==(const Endpoint&) const = default;
};

Endpoint mapped(const in_addr& v4, int port) {
    Endpoint out;
    out.address[10] = out.address[11] = 0xff;
    std::memcpy(out.address.data() + 12, &v4, 4);
    out.port = port;
    return out;
}

// "ipv4:10.0.0.7:50112", "ipv6:[::1]:50112" (or with the brackets %-escaped).
bool parsePeer(std::string peer, Endpoint& out) {
    for (const auto& [escaped, plain] : {std::pair{"%5B", "["}, std::pair{"%5D", "]"}})
        for (std::size_t at; (at = peer.find(escaped)) != std::string::npos;)
            peer.replace(at, 3, plain);
    // The last colon is the one before the port; an IPv6 address has colons of its own.
    const std::size_t colon = peer.rfind(':');
    if (colon == std::string::npos) return false;
    const int port = std::atoi(peer.c_str() + colon + 1);
    std::string host = peer.substr(0, colon);
    if (host.starts_with("ipv4:")) {
        in_addr v4{};
        if (inet_pton(AF_INET, host.c_str() + 5, &v4) != 1) return false;
        out = mapped(v4, port);
        return true;
    }
    if (!host.starts_with("ipv6:[") || !host.ends_with("]")) return false;
    // Drops the six characters "ipv6:[" and the closing bracket: "ipv6:[::1]" has 10 characters,
    // so 3 are kept from index 6, "::1".
    host = host.substr(6, host.size() - 7);
    in6_addr v6{};
    if (inet_pton(AF_INET6, host.c_str(), &v6) != 1) return false;
    std::memcpy(out.address.data(), &v6, 16);
    out.port = port;
    return true;
}

// "0100007F:C350" of /proc/net/tcp, or the 32 hex digits of tcp6.
bool parseTableEndpoint(std::string_view text, Endpoint& out) {
    const std::size_t colon = text.find(':');
    if (colon == std::string_view::npos) return false;
    const std::string hex(text.substr(0, colon));
    // The port is hexadecimal in these tables: C350 is 50000.
    out.port =
        static_cast<int>(std::strtol(std::string(text.substr(colon + 1)).c_str(), nullptr, 16));
    if (hex.size() == 8) {
        in_addr v4{};
        v4.s_addr = static_cast<std::uint32_t>(
            std::strtoul(hex.c_str(), nullptr, 16)); // as the kernel holds it
        out = mapped(v4, out.port);
        return true;
    }
    if (hex.size() != 32) return false;
    // The kernel prints an IPv6 address as four 32-bit words, each in the machine's byte order.
    // Each word is converted and copied by itself; reading the 32 digits straight through would
    // give the wrong byte order on a little-endian machine.
    for (std::size_t word = 0; word < 4; ++word) {
        const auto value =
            static_cast<std::uint32_t>(std::strtoul(hex.substr(word * 8, 8).c_str(), nullptr, 16));
        std::memcpy(out.address.data() + word * 4, &value, 4);
    }
    return true;
}

// The remote ends of the established connections to `port`.
std::vector<Endpoint> establishedTo(int port) {
    std::vector<Endpoint> out;
    for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        std::ifstream in(table);
        std::string line;
        std::getline(in, line); // the heading
        while (std::getline(in, line)) {
            std::istringstream fields(line);
            std::string slot, local, remote, state;
            fields >> slot >> local >> remote >> state;
            Endpoint ours, theirs;
            if (state == "01" && parseTableEndpoint(local, ours) && ours.port == port &&
                parseTableEndpoint(remote, theirs))
                out.push_back(theirs);
        }
    }
    return out;
}

} // namespace

void PeerConnections::add(const std::string& peer) {
    std::lock_guard held(mutex);
    peers.insert(peer);
}

bool PeerConnections::anyOpen() {
    const std::vector<Endpoint> open = establishedTo(port);
    std::lock_guard held(mutex);
    for (auto peer = peers.begin(); peer != peers.end();) {
        Endpoint endpoint;
        // A peer whose text does not parse counts as closed and is erased like the others.
        const bool still = parsePeer(*peer, endpoint) &&
                           std::find(open.begin(), open.end(), endpoint) != open.end();
        peer = still ? std::next(peer) : peers.erase(peer);
    }
    return !peers.empty();
}

} // namespace sila
