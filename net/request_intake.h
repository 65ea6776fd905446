// The connections of the network interface before any worker sees them. One
// thread accepts (with the system's longest listen backlog, so a burst of
// clients is never dropped and retried a second later) and reads every
// request whole, head and body, without a thread of its own: a client that
// sends nothing or a byte a second holds no worker, is answered 408 when the
// request limit is up, and counts against its address's share of connections.
// Only a complete request reaches the pool of workers. The thread sleeps in
// epoll until a client or a limit needs it. With a certificate the listener
// speaks TLS only: the handshake counts within the request limit, and a
// client that does not speak it is closed without a word in clear. A client
// over the connection limits is answered 429 or 503 at once in clear, and
// over TLS once its request has arrived.
//
// No read takes more than the request needs: the head and the body its
// Content-Length gives, nothing after, and each wake-up reads a bounded
// amount, so one fast client neither grows the program nor keeps the thread
// from the others. Every answer, the workers' too, is followed by our half of
// the close, and the connection comes back to this thread, which reads and
// drops what the client still sends until it closes or its request's limit is
// up (at least a linger's time): closing a socket with unread bytes sends a
// reset, which would lose the answer at the client.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <queue>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

#include "net/worker_pool.h"

struct ssl_ctx_st;
struct ssl_st;

struct IntakeLimits {
    std::size_t headBytes = 16 * 1024;
    std::size_t bodyBytes = 64 * 1024;
    int requestMs = 5000; // from the connection to the last byte of the request
    int writeMs = 5000;   // for each part of an answer that waits for the client to read
    int lingerMs =
        1000; // the least time an answered client has to read and close before it is cut off
    int perAddress = 128; // connections open at once from one client address
    int total = 512;      // and from all of them
    // Clients over those on a TLS listener are told so after their handshake,
    // this many at once; those over it are closed without a word.
    int refusing = 64;
    int workers = 32;          // at most; one while idle
    int workerLingerMs = 5000; // a worker beyond the first ends after this long without work
};

// An answer that the intake gives itself.
struct IntakeAnswer {
    int status;
    std::string_view code;
    std::string_view text;
};

// A complete request and the connection it came on.
struct ArrivedRequest {
    int fd = -1;
    std::string peer; // numeric address
    int peerPort = 0;
    std::string local; // the address that the client connected to
    int localPort = 0;
    std::string bytes; // the head and the body, nothing after
    ssl_st* tls = nullptr; // the connection's TLS, owned by the intake; null: plain
    std::chrono::steady_clock::time_point
        deadline{}; // the request's limit, which the close after the answer keeps
};

class RequestIntake {
  public:
    using Serve = std::function<void(const ArrivedRequest&)>;

    explicit RequestIntake(IntakeLimits limits);
    ~RequestIntake();
    RequestIntake(const RequestIntake&) = delete;
    RequestIntake& operator=(const RequestIntake&) = delete;

    // Binds a numeric address (port 0: one the system chooses); false with
    // `why` set. `port` becomes the port bound.
    [[nodiscard]] bool bind(const std::string& address, int& port, std::string& why);
    // Before start(): every connection speaks TLS with this certificate (PEM,
    // its chain after it) and key; false with `why` set when they do not fit.
    [[nodiscard]] bool useTls(const std::string& certificatePem, const std::string& keyPem, std::string& why);
    // Starts the threads; `serve` runs on a worker for each complete request
    // and writes its answer; the connection is closed after it.
    void start(Serve serve);
    // Stops taking connections, drops the unread ones and those waiting for a
    // worker, and returns once the workers have ended. An answer that waits
    // for a client to read gives up at once from here on.
    void stop();

    // For a worker: writes all of `data` within the write limit, or fails.
    [[nodiscard]] bool write(const ArrivedRequest& request, const char* data, std::size_t size) const;

  private:
    struct Pending;
    void loop();
    void accept();
    void readFrom(Pending& pending);
    void expire(std::chrono::steady_clock::time_point now, int& timeoutMs);
    void forget(int fd);
    void answer(int fd, ssl_st* tls, const IntakeAnswer& what);
    void answerThenDrain(Pending& pending, const IntakeAnswer& what);
    void drain(std::unique_ptr<Pending> pending);
    void drainFrom(Pending& pending);
    void end(Pending& pending);
    void takeReturned();
    void closeAfterAnswer(ArrivedRequest request);
    [[nodiscard]] bool handshake(Pending& pending);
    void release(const std::string& peer);
    void letGo(const IntakeAnswer* refusal, const std::string& peer);

    const IntakeLimits limits_;
    int listenFd_ = -1;
    int epollFd_ = -1;
    int stopFd_ = -1; // an eventfd, readable once stop() began
    int returnFd_ = -1; // an eventfd, readable while workers have handed back answered connections
    ssl_ctx_st* tls_ = nullptr;
    std::thread loop_;
    Serve serve_;
    WorkerPool<ArrivedRequest> pool_{limits_.workers, std::chrono::milliseconds(limits_.workerLingerMs)};

    std::mutex lock_; // the counts
    std::vector<ArrivedRequest> returned_; // answered, for the loop to drain and close
    std::unordered_map<std::string, int> perAddress_;
    int open_ = 0;
    bool stopping_ = false;
    std::atomic<bool> stopped_{false};

    // The loop's own: connections being read or drained, and their deadlines,
    // the soonest first (an entry whose connection has gone or whose deadline
    // moved is passed over).
    struct Deadline {
        std::chrono::steady_clock::time_point at;
        std::uint64_t number;
        int fd;
        bool operator>(const Deadline& other) const { return at > other.at; }
    };
    std::unordered_map<int, std::unique_ptr<Pending>> pending_;
    std::priority_queue<Deadline, std::vector<Deadline>, std::greater<>> deadlines_;
    std::vector<std::pair<std::uint64_t, int>>
        readAgain_; // TLS reads that stopped at their share with bytes decrypted
    std::uint64_t numbered_ = 0;
    int refusing_ = 0; // refused clients whose handshake or request is still being read
    std::chrono::steady_clock::time_point acceptAgain_{}; // after running out of descriptors
};
