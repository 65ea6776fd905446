// Clients of the network interface that connect at the same instant: one
// round opens `clients` connections within a fraction of a millisecond (one
// thread, non-blocking sockets, each from an address of its own, 127.0.x.y,
// so no address's rate limit plays a part) and sends GET /api/status on each
// as soon as it is connected. A connection's time runs from the round's start
// to the last byte of its answer.
#pragma once

#include <string>
#include <vector>

namespace bench {

struct BurstRound {
    std::vector<double> answeredMs; // one for each answer 200
    int failed = 0;
};

BurstRound burstRound(const std::string& host, int port, int clients);

} // namespace bench
