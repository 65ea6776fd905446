/*
 * Drives one round of connections through epoll on the calling thread. Sockets are created and
 * bound first, then the clock starts and the connects are launched without waiting. Each
 * connection then waits to become writable, sends its request and collects the answer until the
 * server closes. It is counted once, either as a time in answeredMs or in failed.
 */
#include "bench/burst_clients.h"

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "bench/rig.h"

namespace bench {

namespace {

struct Connection {
    int fd = -1;
    bool sent = false;
    std::string answer;
};

sockaddr_in addressOf(const std::string& host, int port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    inet_pton(AF_INET, host.c_str(), &address.sin_addr);
    return address;
}

} // namespace

BurstRound burstRound(const std::string& host, int port, int clients) {
    BurstRound round;
    // Connection: close lets the end of the stream mark the end of the answer, so no length is
    // parsed.
    const std::string request =
        "GET /api/status HTTP/1.1\r\nHost: " + host + ":" + std::to_string(port) + "\r\nConnection: close\r\n\r\n";
    const sockaddr_in server = addressOf(host, port);
    std::vector<Connection> connections(static_cast<std::size_t>(clients));
    for (int i = 0; i < clients; ++i) {
        Connection& c = connections[static_cast<std::size_t>(i)];
        c.fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        const sockaddr_in source = addressOf("127.0." + std::to_string(1 + i / 250) + "." + std::to_string(1 + i % 250), 0);
        bind(c.fd, reinterpret_cast<const sockaddr*>(&source), sizeof source);
    }
    const int epoll = epoll_create1(EPOLL_CLOEXEC);
    int open = 0;
    const Clock::time_point started = Clock::now();
    for (int i = 0; i < clients; ++i) {
        Connection& c = connections[static_cast<std::size_t>(i)];
        if (connect(c.fd, reinterpret_cast<const sockaddr*>(&server), sizeof server) != 0 && errno != EINPROGRESS) {
            ++round.failed;
            continue;
        }
        epoll_event event{};
        event.events = EPOLLOUT;
        event.data.u32 = static_cast<std::uint32_t>(i);
        epoll_ctl(epoll, EPOLL_CTL_ADD, c.fd, &event);
        ++open;
    }
    std::vector<epoll_event> events(static_cast<std::size_t>(clients));
    const Clock::time_point deadline = started + std::chrono::seconds(10);
    while (open > 0 && Clock::now() < deadline) {
        // Waking after at most 100 ms keeps the deadline checked when nothing arrives.
        const int n = epoll_wait(epoll, events.data(), clients, 100);
        for (int e = 0; e < n; ++e) {
            Connection& c = connections[events[static_cast<std::size_t>(e)].data.u32];
            if (!c.sent) {
                int error = 0;
                socklen_t length = sizeof error;
                // Writable also means the connect failed; SO_ERROR tells which. A failure or short
                // send falls through with an empty answer and counts as failed.
                getsockopt(c.fd, SOL_SOCKET, SO_ERROR, &error, &length);
                if (error == 0 && send(c.fd, request.data(), request.size(), MSG_NOSIGNAL) ==
                                      static_cast<ssize_t>(request.size())) {
                    c.sent = true;
                    // The copy keeps data.u32, the index that leads back to the connection.
                    epoll_event event = events[static_cast<std::size_t>(e)];
                    event.events = EPOLLIN;
                    epoll_ctl(epoll, EPOLL_CTL_MOD, c.fd, &event);
                    continue;
                }
            } else {
                char chunk[4096];
                ssize_t got = 0;
                while ((got = recv(c.fd, chunk, sizeof chunk, 0)) > 0) c.answer.append(chunk, static_cast<std::size_t>(got));
                // Drained for now, more may come; 0 (closed) or another error ends the connection.
                if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) continue;
            }
            const double ms = std::chrono::duration<double, std::milli>(Clock::now() - started).count();
            if (c.answer.starts_with("HTTP/1.1 200")) round.answeredMs.push_back(ms);
            else ++round.failed;
            epoll_ctl(epoll, EPOLL_CTL_DEL, c.fd, nullptr);
            --open;
        }
    }
    // Connections still open at the deadline count as failed.
    round.failed += open;
    for (const Connection& c : connections) close(c.fd);
    close(epoll);
    return round;
}

} // namespace bench
