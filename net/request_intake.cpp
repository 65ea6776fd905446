#include "net/request_intake.h"

#include <algorithm>
#include <arpa/inet.h>
#include <array>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include "net/api_error.h"

namespace {

using Clock = std::chrono::steady_clock;

// Accepting stops for this long when the process is out of descriptors.
constexpr auto descriptorPause = std::chrono::milliseconds(100);
// What one wake-up reads from one connection at most, before the others' turn.
constexpr std::size_t readShare = 64 * 1024;

struct Address {
    std::string text;
    int port = 0;
};

// The text is the key by which connections are counted per address. A family other than IPv4 and
// IPv6 gives an empty text and port 0.
Address addressOf(const sockaddr_storage& storage) {
    std::array<char, INET6_ADDRSTRLEN> text{};
    Address out;
    if (storage.ss_family == AF_INET) {
        const auto& v4 = reinterpret_cast<const sockaddr_in&>(storage);
        inet_ntop(AF_INET, &v4.sin_addr, text.data(), text.size());
        out.port = ntohs(v4.sin_port);
    } else if (storage.ss_family == AF_INET6) {
        const auto& v6 = reinterpret_cast<const sockaddr_in6&>(storage);
        inet_ntop(AF_INET6, &v6.sin6_addr, text.data(), text.size());
        out.port = ntohs(v6.sin6_port);
    }
    out.text = text.data();
    return out;
}

// Setting bit 0x20 folds 'E' (0x45) onto 'e' (0x65), without asking the locale.
bool sameWord(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return (x | 0x20) == (y | 0x20); // ASCII letters only matter here
           });
}

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

// What the head says of the body that follows it.
struct Framing {
    enum class Kind { Length, Chunked, Malformed } kind = Kind::Length;
    std::size_t length = 0; // no Content-Length: no body, as a request without one has
    // The line "Expect: 100-continue" with its line end, where the client
    // waits for a word before it sends the body; empty when there is none.
    std::size_t expectAt = 0;
    std::size_t expectSize = 0;
};

// Walks the header lines behind the request line. The head must end with the last header's own
// line end and leave out the blank line: the walk stops when nothing follows the line end it
// stands on.
Framing framingOf(std::string_view head) {
    Framing framing;
    bool lengthSeen = false;
    std::size_t at = head.find("\r\n");
    while (at != std::string_view::npos && at + 2 < head.size()) {
        const std::size_t start = at + 2;
        at = head.find("\r\n", start);
        const std::string_view line = head.substr(start, at == std::string_view::npos ? head.npos : at - start);
        const std::size_t colon = line.find(':');
        if (colon == std::string_view::npos) continue;
        const std::string_view name = line.substr(0, colon);
        const std::string_view value = trimmed(line.substr(colon + 1));
        // Returned at once, whatever length was seen before: readFrom counts bytes and does not
        // decode chunks, so it answers 411.
        if (sameWord(name, "transfer-encoding")) return {Framing::Kind::Chunked, 0};
        if (sameWord(name, "expect") && sameWord(value, "100-continue")) {
            // The line end is counted too, so that erasing the range leaves no empty line in the
            // head: "Expect: 100-continue" is 20 characters and gives 22.
            framing.expectAt = start;
            framing.expectSize = line.size() + 2;
        }
        if (!sameWord(name, "content-length")) continue;
        // One length, of digits only: two could be read two ways.
        if (lengthSeen || value.empty() || value.size() > 12 || value.find_first_not_of("0123456789") != value.npos)
            return {Framing::Kind::Malformed, 0};
        lengthSeen = true;
        framing.length = 0;
        // The limit of 12 digits above keeps this below 10^12, within a 64-bit size_t; "512" goes
        // 5, 51, 512.
        for (const char digit : value) framing.length = framing.length * 10 + static_cast<std::size_t>(digit - '0');
    }
    return framing;
}

constexpr std::string_view continueLine = "HTTP/1.1 100 Continue\r\n\r\n";

// The answers the intake gives itself, without a worker. They have static storage, which
// Pending::refusal and readFrom rely on when they keep pointers to them.
constexpr IntakeAnswer bodyTooLarge{413, api_code::bodyTooLarge, "the body is too large"};
constexpr IntakeAnswer chunkedBody{411, api_code::lengthRequired, "send the body with its Content-Length"};
constexpr IntakeAnswer unclearLength{400, api_code::malformed, "the Content-Length is not one number"};
// The 16 KiB here and the 5 s in the next text are fixed words, while the limits applied are
// headBytes and requestMs of IntakeLimits, so they have to be changed together.
constexpr IntakeAnswer headTooLong{400, api_code::malformed, "the request head is over 16 KiB"};
constexpr IntakeAnswer tooLate{408, api_code::requestTimeout, "the request did not arrive within 5 s"};
constexpr IntakeAnswer addressFull{429, api_code::tooManyConnections, "too many connections from this address"};
constexpr IntakeAnswer allFull{503, api_code::tooManyConnections, "too many connections"};
constexpr IntakeAnswer closing{503, api_code::closing, "the program is closing"};

// A write to a client that went away raises SIGPIPE, and TLS writes with
// write(2), which has no MSG_NOSIGNAL: the intake's threads never take it
// (a signal a thread raises itself stays with that thread).
void ignoreBrokenPipes() {
    // The mask belongs to one thread, so the workers and the loop each call this first in their
    // own body.
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
}

// A connection without TLS counts as secured: there is no handshake to wait for before data may go
// out.
bool secured(SSL* tls) { return tls == nullptr || SSL_is_init_finished(tls) == 1; }

// Without waiting for the client: what does not fit its socket now is lost.
void sendNow(int fd, SSL* tls, std::string_view data) {
    if (tls != nullptr) {
        ERR_clear_error();
        [[maybe_unused]] const int sent = SSL_write(tls, data.data(), static_cast<int>(data.size()));
    } else {
        [[maybe_unused]] const ssize_t sent = send(fd, data.data(), data.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    }
}

// Closed without a word, for a client that left or never spoke TLS.
void discard(int fd, SSL* tls) {
    // SSL_set_fd leaves the descriptor with its caller, so SSL_free does not close it.
    if (tls != nullptr) SSL_free(tls);
    close(fd);
}

// Our half first, so the client reads the answer to its end.
void closeOurHalf(int fd, SSL* tls) {
    if (tls != nullptr && secured(tls)) {
        ERR_clear_error();
        SSL_shutdown(tls);
    }
    shutdown(fd, SHUT_WR);
}

void closeConnection(int fd, SSL* tls) {
    closeOurHalf(fd, tls);
    discard(fd, tls);
}

std::string answerText(const IntakeAnswer& what) {
    const std::string body = apiErrorJson(what.code, what.text);
    std::string reply =
        "HTTP/1.1 " + std::to_string(what.status) +
        " \r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
        "\r\nConnection: close\r\n";
    if (what.status == 429 || what.status == 503) reply += "Retry-After: 1\r\n";
    return reply + "\r\n" + body;
}

void watch(int epollFd, int fd, std::uint32_t events) {
    epoll_event event{};
    event.events = events;
    event.data.fd = fd;
    epoll_ctl(epollFd, EPOLL_CTL_ADD, fd, &event);
}

} // namespace

struct RequestIntake::Pending {
    int fd = -1;
    std::uint64_t number = 0;
    Address peer;
    Address local;
    Clock::time_point deadline;
    std::string bytes;
    std::size_t headEnd = 0; // past the blank line; 0 while the head is incomplete
    std::size_t total = 0;   // head and body, once the head is complete
    bool tooLarge = false;   // the body is read and dropped, then answered 413
    SSL* tls = nullptr;
    bool waitsToWrite = false; // the handshake waits for room in the socket
    const IntakeAnswer* refusal = nullptr; // over the limits: answered so in place of being served
    bool draining =
        false; // answered: what comes is dropped until the client closes or the deadline
};

RequestIntake::RequestIntake(IntakeLimits limits) : limits_(limits) {}

// After a start, stop() has ended the loop, which closed the listener and set it to -1; the close
// here is for an intake that was bound but not started. SSL_CTX_free takes a null pointer.
RequestIntake::~RequestIntake() {
    stop();
    if (listenFd_ >= 0) close(listenFd_);
    SSL_CTX_free(tls_);
}

// The new context is built and checked in full before it replaces tls_, so a failure leaves the
// former one in place and fills `why`.
bool RequestIntake::useTls(const std::string& certificatePem, const std::string& keyPem, std::string& why) {
    SSL_CTX* context = SSL_CTX_new(TLS_server_method());
    BIO* certificates = BIO_new_mem_buf(certificatePem.data(), static_cast<int>(certificatePem.size()));
    BIO* key = BIO_new_mem_buf(keyPem.data(), static_cast<int>(keyPem.size()));
    EVP_PKEY* privateKey = key != nullptr ? PEM_read_bio_PrivateKey(key, nullptr, nullptr, nullptr) : nullptr;
    X509* certificate = certificates != nullptr ? PEM_read_bio_X509(certificates, nullptr, nullptr, nullptr) : nullptr;
    // The tests run left to right and stop at the first failure, so no call gets a null context,
    // certificate or key. The last one refuses a key that belongs to another certificate.
    bool good = context != nullptr && certificate != nullptr && privateKey != nullptr &&
                SSL_CTX_set_min_proto_version(context, TLS1_2_VERSION) == 1 &&
                SSL_CTX_use_certificate(context, certificate) == 1 && SSL_CTX_use_PrivateKey(context, privateKey) == 1 &&
                SSL_CTX_check_private_key(context) == 1;
    // The rest of the file is the certificate's chain, if any.
    while (good) {
        // Reading goes on where the first certificate ended, so the file must begin with the
        // server's own certificate.
        X509* next = PEM_read_bio_X509(certificates, nullptr, nullptr, nullptr);
        if (next == nullptr) break;
        // On success the context owns `next`; it is freed here only when the call fails.
        if (SSL_CTX_add0_chain_cert(context, next) != 1) {
            X509_free(next);
            good = false;
        }
    }
    ERR_clear_error(); // the end of the chain reads as an error
    // The context holds its own references to the certificate and key, so these are released on
    // success and failure alike; the free functions accept null.
    X509_free(certificate);
    EVP_PKEY_free(privateKey);
    BIO_free(certificates);
    BIO_free(key);
    if (!good) {
        SSL_CTX_free(context);
        why = "the TLS certificate and key do not fit together or cannot be read";
        return false;
    }
    SSL_CTX_free(tls_);
    tls_ = context;
    return true;
}

// A `port` of 0 lets the kernel choose one; on success the number really bound is written back to
// `port`.
bool RequestIntake::bind(const std::string& address, int& port, std::string& why) {
    sockaddr_storage storage{};
    socklen_t length = 0;
    auto& v4 = reinterpret_cast<sockaddr_in&>(storage);
    auto& v6 = reinterpret_cast<sockaddr_in6&>(storage);
    if (inet_pton(AF_INET, address.c_str(), &v4.sin_addr) == 1) {
        v4.sin_family = AF_INET;
        v4.sin_port = htons(static_cast<std::uint16_t>(port));
        length = sizeof v4;
    } else if (inet_pton(AF_INET6, address.c_str(), &v6.sin6_addr) == 1) {
        v6.sin6_family = AF_INET6;
        v6.sin6_port = htons(static_cast<std::uint16_t>(port));
        length = sizeof v6;
    } else {
        why = "not a numeric address";
        return false;
    }
    // Non-blocking, because accept() takes clients until none is left and would otherwise hang the
    // loop thread on the last call.
    listenFd_ = socket(storage.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    // SO_REUSEADDR lets a restarted program bind while old connections are in TIME_WAIT.
    // IPV6_V6ONLY keeps an IPv6 listener from taking IPv4 clients as mapped ::ffff: addresses. The
    // chain stops at the first failing call, so errno belongs to that call.
    const int on = 1;
    // The kernel caps the backlog at its limit (net.core.somaxconn): asking for
    // the most an int holds is asking for that limit, whatever it is set to.
    const bool bound = listenFd_ >= 0 && setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) == 0 &&
                       (storage.ss_family != AF_INET6 ||
                        setsockopt(listenFd_, IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof on) == 0) &&
                       ::bind(listenFd_, reinterpret_cast<const sockaddr*>(&storage), length) == 0 &&
                       listen(listenFd_, INT_MAX) == 0;
    if (!bound) {
        // Read before close(), which may change errno.
        why = std::strerror(errno);
        if (listenFd_ >= 0) close(listenFd_);
        listenFd_ = -1;
        return false;
    }
    sockaddr_storage chosen{};
    socklen_t chosenLength = sizeof chosen;
    getsockname(listenFd_, reinterpret_cast<sockaddr*>(&chosen), &chosenLength);
    port = addressOf(chosen).port;
    return true;
}

void RequestIntake::start(Serve serve) {
    serve_ = std::move(serve);
    epollFd_ = epoll_create1(EPOLL_CLOEXEC);
    stopFd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    returnFd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    watch(epollFd_, listenFd_, EPOLLIN);
    watch(epollFd_, stopFd_, EPOLLIN);
    watch(epollFd_, returnFd_, EPOLLIN);
    pool_.start(
        [this](ArrivedRequest& request) {
            serve_(request);
            closeAfterAnswer(std::move(request));
        },
        ignoreBrokenPipes);
    loop_ = std::thread([this] {
        ignoreBrokenPipes();
        loop();
    });
}

void RequestIntake::stop() {
    if (stopFd_ < 0 || stopped_.exchange(true)) return;
    const std::uint64_t one = 1;
    // Readable from now on: the loop ends, and writes waiting for a client give up.
    [[maybe_unused]] const ssize_t n = ::write(stopFd_, &one, sizeof one);
    loop_.join();
    {
        std::lock_guard guard(lock_);
        stopping_ = true;
        // Answered already: only the close is left.
        for (const ArrivedRequest& request : returned_) {
            discard(request.fd, request.tls);
            --open_;
        }
        returned_.clear();
        perAddress_.clear();
    }
    // What no worker had begun; the workers finish theirs first.
    for (const ArrivedRequest& request : pool_.stop()) {
        // This thread may take SIGPIPE: a TLS client is closed without its answer.
        if (request.tls != nullptr) discard(request.fd, request.tls);
        else answer(request.fd, nullptr, closing);
        std::lock_guard guard(lock_);
        --open_;
    }
    close(epollFd_);
    close(stopFd_);
    close(returnFd_);
    stopFd_ = epollFd_ = returnFd_ = -1;
}

void RequestIntake::answer(int fd, SSL* tls, const IntakeAnswer& what) {
    if (!secured(tls)) {
        discard(fd, tls); // an answer in clear would reach no TLS client
        return;
    }
    // The loop never waits for a client.
    sendNow(fd, tls, answerText(what));
    closeConnection(fd, tls);
}

void RequestIntake::answerThenDrain(Pending& pending, const IntakeAnswer& what) {
    if (!secured(pending.tls)) {
        end(pending); // an answer in clear would reach no TLS client
        return;
    }
    sendNow(pending.fd, pending.tls, answerText(what));
    closeOurHalf(pending.fd, pending.tls);
    pending.draining = true;
    // Whatever the handshake waited for, only the client's bytes and its close matter now.
    epoll_event event{};
    event.events = EPOLLIN | EPOLLRDHUP;
    event.data.fd = pending.fd;
    epoll_ctl(epollFd_, EPOLL_CTL_MOD, pending.fd, &event);
    const Clock::time_point lingerEnd = Clock::now() + std::chrono::milliseconds(limits_.lingerMs);
    if (lingerEnd > pending.deadline) {
        pending.deadline = lingerEnd;
        deadlines_.push({pending.deadline, pending.number, pending.fd});
    }
}

// The connection's end, answered or not, and its place in the limits given back.
void RequestIntake::end(Pending& pending) {
    const int fd = pending.fd;
    SSL* tls = pending.tls;
    const IntakeAnswer* refusal = pending.refusal;
    const std::string peer = pending.peer.text;
    forget(fd);
    discard(fd, tls);
    letGo(refusal, peer);
}

void RequestIntake::drainFrom(Pending& pending) {
    // In the raw: the TLS session has said its last word, and what comes is dropped.
    std::array<char, 16 * 1024> chunk{};
    for (std::size_t share = 0; share < readShare;) {
        const ssize_t n = recv(pending.fd, chunk.data(), chunk.size(), MSG_DONTWAIT);
        if (n > 0) {
            share += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
        end(pending); // the client closed: nothing is left unread
        return;
    }
}

// A worker's answered connection, closed on our side, back to be drained.
void RequestIntake::closeAfterAnswer(ArrivedRequest request) {
    closeOurHalf(request.fd, request.tls);
    {
        std::lock_guard guard(lock_);
        if (!stopping_) {
            returned_.push_back(std::move(request));
            const std::uint64_t one = 1;
            [[maybe_unused]] const ssize_t n = ::write(returnFd_, &one, sizeof one);
            return;
        }
    }
    // The loop has ended: nobody is left to drain.
    discard(request.fd, request.tls);
    release(request.peer);
}

void RequestIntake::takeReturned() {
    std::uint64_t count = 0;
    [[maybe_unused]] const ssize_t n = ::read(returnFd_, &count, sizeof count);
    std::vector<ArrivedRequest> returned;
    {
        std::lock_guard guard(lock_);
        returned.swap(returned_);
    }
    const Clock::time_point lingerEnd = Clock::now() + std::chrono::milliseconds(limits_.lingerMs);
    for (ArrivedRequest& request : returned) {
        auto pending = std::make_unique<Pending>();
        pending->fd = request.fd;
        pending->number = ++numbered_;
        pending->peer = {request.peer, request.peerPort};
        pending->tls = request.tls;
        pending->draining = true;
        pending->deadline = std::max(request.deadline, lingerEnd);
        drain(std::move(pending));
    }
}

void RequestIntake::drain(std::unique_ptr<Pending> pending) {
    const int fd = pending->fd;
    watch(epollFd_, fd, EPOLLIN | EPOLLRDHUP);
    deadlines_.push({pending->deadline, pending->number, fd});
    pending_[fd] = std::move(pending);
}

// Gives back one connection's share of both limits. Called by the loop and by the workers, hence
// the lock.
void RequestIntake::release(const std::string& peer) {
    std::lock_guard guard(lock_);
    --open_;
    const auto entry = perAddress_.find(peer);
    // An address with no connection left is removed, so the table holds no more addresses than
    // there are open connections.
    if (entry != perAddress_.end() && --entry->second <= 0) perAddress_.erase(entry);
}

// A refused client held no share of the limits, only a place among those
// being refused.
void RequestIntake::letGo(const IntakeAnswer* refusal, const std::string& peer) {
    if (refusal != nullptr) --refusing_;
    else release(peer);
}

void RequestIntake::accept() {
    while (true) {
        sockaddr_storage peerStorage{};
        socklen_t peerLength = sizeof peerStorage;
        const int fd = accept4(listenFd_, reinterpret_cast<sockaddr*>(&peerStorage), &peerLength,
                               SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EMFILE || errno == ENFILE) {
                // The listener would stay readable: it waits a moment instead.
                epoll_ctl(epollFd_, EPOLL_CTL_DEL, listenFd_, nullptr);
                acceptAgain_ = Clock::now() + descriptorPause;
            }
            return; // EAGAIN: all taken; a client that left before it was taken costs nothing
        }
        sockaddr_storage localStorage{};
        socklen_t localLength = sizeof localStorage;
        getsockname(fd, reinterpret_cast<sockaddr*>(&localStorage), &localLength);
        const Address peer = addressOf(peerStorage);
        int fromPeer = 0;
        int all = 0;
        {
            std::lock_guard guard(lock_);
            fromPeer = ++perAddress_[peer.text];
            all = ++open_;
        }
        const IntakeAnswer* refusal = nullptr;
        if (fromPeer > limits_.perAddress || all > limits_.total) {
            refusal = fromPeer > limits_.perAddress ? &addressFull : &allFull;
            release(peer.text); // a refused client holds no share of the limits
            if (refusing_ >= limits_.refusing) {
                // A flood of them costs no handshakes and no drains.
                if (tls_ == nullptr)
                    answer(fd, nullptr, *refusal);
                else
                    discard(fd, nullptr);
                continue;
            }
            ++refusing_;
        }
        const int on = 1;
        // Answers go out in a few writes; none waits for the one before to be acknowledged.
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        // Member by member: clang 14 (the fuzz build) has no parenthesised
        // aggregate initialisation for make_unique.
        auto pending = std::make_unique<Pending>();
        pending->fd = fd;
        pending->number = ++numbered_;
        pending->peer = peer;
        pending->local = addressOf(localStorage);
        pending->deadline = Clock::now() + std::chrono::milliseconds(limits_.requestMs);
        pending->refusal = refusal;
        if (tls_ != nullptr) {
            pending->tls = SSL_new(tls_);
            if (pending->tls == nullptr || SSL_set_fd(pending->tls, fd) != 1) {
                discard(fd, pending->tls);
                letGo(refusal, peer.text);
                continue;
            }
            SSL_set_accept_state(pending->tls);
        }
        watch(epollFd_, fd, EPOLLIN | EPOLLRDHUP);
        deadlines_.push({pending->deadline, pending->number, fd});
        Pending& taken = *(pending_[fd] = std::move(pending));
        // In clear the refusal goes at once; its request is drained after it.
        if (refusal != nullptr && tls_ == nullptr) answerThenDrain(taken, *refusal);
    }
}

bool RequestIntake::handshake(Pending& pending) {
    ERR_clear_error();
    const int result = SSL_do_handshake(pending.tls);
    const int error = result == 1 ? SSL_ERROR_NONE : SSL_get_error(pending.tls, result);
    if (result == 1 || error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE) {
        const bool waitsToWrite = error == SSL_ERROR_WANT_WRITE;
        if (waitsToWrite != pending.waitsToWrite) {
            epoll_event event{};
            event.events = EPOLLIN | EPOLLRDHUP | (waitsToWrite ? EPOLLOUT : 0u);
            event.data.fd = pending.fd;
            epoll_ctl(epollFd_, EPOLL_CTL_MOD, pending.fd, &event);
            pending.waitsToWrite = waitsToWrite;
        }
        return true;
    }
    // Plain HTTP or a failed handshake: closed, and nothing said in clear.
    end(pending);
    return false;
}

namespace {

// recv(2) or SSL_read, with recv's results: -1 and EAGAIN while nothing waits.
ssize_t receive(int fd, SSL* tls, char* data, std::size_t size) {
    if (tls == nullptr) return recv(fd, data, size, 0);
    ERR_clear_error();
    const int n = SSL_read(tls, data, static_cast<int>(size));
    if (n > 0) return n;
    const int error = SSL_get_error(tls, n);
    // Given as 0, the end of the stream, since errno says nothing dependable about a TLS failure.
    if (error != SSL_ERROR_WANT_READ && error != SSL_ERROR_WANT_WRITE) return 0; // ended or broken
    errno = EAGAIN;
    return -1;
}

} // namespace

void RequestIntake::readFrom(Pending& pending) {
    if (pending.draining) {
        drainFrom(pending);
        return;
    }
    if (!secured(pending.tls) && (!handshake(pending) || !secured(pending.tls))) return;
    std::array<char, 16 * 1024> chunk{};
    bool ended = false;
    std::size_t share = readShare;
    while (share > 0) {
        // Never past the request: before its head, no more than a head and a
        // body (and a byte to tell the head too long); after it, the body's
        // rest; a body too large, what its length says is left to drop.
        std::size_t wanted = pending.tooLarge ? pending.total
                             : pending.headEnd == 0
                                 ? limits_.headBytes + limits_.bodyBytes + 1 - pending.bytes.size()
                                 : pending.total - pending.bytes.size();
        wanted = std::min({wanted, chunk.size(), share});
        if (wanted == 0) break;
        const ssize_t n = receive(pending.fd, pending.tls, chunk.data(), wanted);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
        if (n <= 0) {
            ended = true;
            break;
        }
        const auto got = static_cast<std::size_t>(n);
        share -= got;
        if (pending.tooLarge) {
            pending.total -= std::min(pending.total, got);
            continue;
        }
        pending.bytes.append(chunk.data(), got);
    }
    // Bytes that TLS has decrypted already wake no epoll: they are read at the next turn.
    if (share == 0 && pending.tls != nullptr && SSL_pending(pending.tls) > 0)
        readAgain_.emplace_back(pending.number, pending.fd);
    enum class Next { Wait, Drop, Hand, Answer } next = Next::Wait;
    const IntakeAnswer* answerWith = nullptr;
    const auto give = [&](const IntakeAnswer& what) {
        next = Next::Answer;
        answerWith = &what;
    };
    if (!pending.tooLarge && pending.headEnd == 0) {
        const std::size_t blank = pending.bytes.find("\r\n\r\n");
        if (blank != std::string::npos && blank + 4 <= limits_.headBytes) {
            pending.headEnd = blank + 4;
            const Framing framing = framingOf(std::string_view(pending.bytes).substr(0, blank + 2));
            if (framing.kind == Framing::Kind::Chunked) give(chunkedBody);
            else if (framing.kind == Framing::Kind::Malformed) give(unclearLength);
            else if (framing.expectSize != 0 && framing.length > limits_.bodyBytes) give(bodyTooLarge); // unsent
            else if (framing.length <= limits_.bodyBytes) {
                if (framing.expectSize != 0) {
                    // Answered here, so the line goes: the library would answer it again.
                    pending.bytes.erase(framing.expectAt, framing.expectSize);
                    pending.headEnd -= framing.expectSize;
                    if (pending.bytes.size() < pending.headEnd + framing.length)
                        sendNow(pending.fd, pending.tls, continueLine);
                }
                pending.total = pending.headEnd + framing.length;
            } else {
                // Read to its end before the answer, or the answer is lost to a reset.
                pending.tooLarge = true;
                pending.total = framing.length - std::min(framing.length, pending.bytes.size() - pending.headEnd);
                pending.bytes.clear();
            }
        } else if (blank != std::string::npos || pending.bytes.size() > limits_.headBytes) {
            give(headTooLong);
        }
    }
    if (next == Next::Wait && pending.tooLarge && pending.total == 0) give(bodyTooLarge);
    if (next == Next::Wait && pending.headEnd != 0 && !pending.tooLarge && pending.bytes.size() >= pending.total) {
        pending.bytes.resize(pending.total);
        next = Next::Hand;
    }
    if (next == Next::Hand && pending.refusal != nullptr) give(*pending.refusal);
    if (next == Next::Wait && ended) next = Next::Drop;
    switch (next) {
    case Next::Wait:
        return;
    case Next::Answer:
        answerThenDrain(pending, *answerWith);
        return;
    case Next::Drop:
        end(pending);
        return;
    case Next::Hand:
        break;
    }
    const int fd = pending.fd;
    ArrivedRequest request{fd,
                           pending.peer.text,
                           pending.peer.port,
                           pending.local.text,
                           pending.local.port,
                           std::move(pending.bytes),
                           pending.tls,
                           pending.deadline};
    forget(fd); // before a worker has it
    // Only stop() refuses, and it ends this loop first.
    (void)pool_.submit(std::move(request));
}

// Taken out of epoll before the descriptor is closed or handed over; otherwise its events would
// keep waking the loop for a connection it no longer knows. The entry in deadlines_ stays behind
// and is skipped by expire().
void RequestIntake::forget(int fd) {
    epoll_ctl(epollFd_, EPOLL_CTL_DEL, fd, nullptr);
    pending_.erase(fd);
}

void RequestIntake::expire(Clock::time_point now, int& timeoutMs) {
    while (!deadlines_.empty()) {
        const Deadline next = deadlines_.top();
        const auto found = pending_.find(next.fd);
        if (found == pending_.end() || found->second->number != next.number ||
            found->second->deadline != next.at) {
            deadlines_.pop(); // read whole, ended, or given a later deadline
            continue;
        }
        Pending& pending = *found->second;
        if (pending.deadline > now) {
            timeoutMs = static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(pending.deadline - now).count());
            return;
        }
        deadlines_.pop();
        if (pending.draining)
            end(pending); // what is left unread is the client's loss
        else
            answerThenDrain(pending, pending.refusal != nullptr ? *pending.refusal
                                     : pending.tooLarge         ? bodyTooLarge
                                                                : tooLate);
    }
}

void RequestIntake::loop() {
    std::array<epoll_event, 64> events{};
    while (true) {
        // Asleep until a client or the oldest connection's limit needs the thread.
        int timeoutMs = -1;
        const Clock::time_point now = Clock::now();
        expire(now, timeoutMs);
        if (acceptAgain_ != Clock::time_point{}) {
            if (now >= acceptAgain_) {
                acceptAgain_ = {};
                epoll_event listening{};
                listening.events = EPOLLIN;
                listening.data.fd = listenFd_;
                epoll_ctl(epollFd_, EPOLL_CTL_ADD, listenFd_, &listening);
            } else {
                const int pause = static_cast<int>(
                    std::chrono::ceil<std::chrono::milliseconds>(acceptAgain_ - now).count());
                timeoutMs = timeoutMs < 0 ? pause : std::min(timeoutMs, pause);
            }
        }
        if (!readAgain_.empty()) timeoutMs = 0;
        const int ready = epoll_wait(epollFd_, events.data(), static_cast<int>(events.size()), timeoutMs);
        bool stopNow = false;
        std::vector<std::pair<std::uint64_t, int>> again;
        again.swap(readAgain_);
        for (int i = 0; i < ready; ++i) {
            const int fd = events[static_cast<std::size_t>(i)].data.fd;
            if (fd == stopFd_) stopNow = true;
            else if (fd == listenFd_) accept();
            else if (fd == returnFd_)
                takeReturned();
            else if (const auto found = pending_.find(fd); found != pending_.end()) readFrom(*found->second);
        }
        for (const auto& [number, fd] : again)
            if (const auto found = pending_.find(fd);
                found != pending_.end() && found->second->number == number)
                readFrom(*found->second);
        if (stopNow) break;
    }
    close(listenFd_);
    listenFd_ = -1;
    for (const auto& [fd, pending] : pending_) {
        discard(fd, pending->tls);
        letGo(pending->refusal, pending->peer.text);
    }
    pending_.clear();
    deadlines_ = {};
    readAgain_.clear();
}

// Sends all bytes on behalf of the Serve callback, waiting for the client when its socket is full.
// False means that the client failed, the time ran out or the intake is stopping, and part of the
// data may have gone out by then.
bool RequestIntake::write(const ArrivedRequest& request, const char* data, std::size_t size) const {
    const int fd = request.fd;
    // One deadline for the whole call: a client that takes a few bytes at a time does not extend
    // it.
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(limits_.writeMs);
    while (size > 0) {
        short waitFor = POLLOUT;
        if (request.tls != nullptr) {
            // Repeated with the same bytes until it is through, as TLS asks.
            ERR_clear_error();
            // SSL_write takes its length as an int, so larger data goes out in several turns.
            const int n = SSL_write(request.tls, data, static_cast<int>(std::min<std::size_t>(size, INT_MAX)));
            if (n > 0) {
                data += n;
                size -= static_cast<std::size_t>(n);
                continue;
            }
            const int error = SSL_get_error(request.tls, n);
            // TLS may have to read from the client before it can write, and waiting for room in
            // the socket would then miss the moment.
            if (error == SSL_ERROR_WANT_READ) waitFor = POLLIN;
            else if (error != SSL_ERROR_WANT_WRITE) return false;
        } else {
            const ssize_t n = send(fd, data, size, MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n > 0) {
                data += n;
                size -= static_cast<std::size_t>(n);
                continue;
            }
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return false;
        }
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) return false;
        // stopFd_ is watched as well, so that stop(), which joins the workers, does not have to
        // sit out writeMs for a client that has stopped reading.
        std::array<pollfd, 2> waits{{{fd, waitFor, 0}, {stopFd_, POLLIN, 0}}};
        if (poll(waits.data(), waits.size(), static_cast<int>(left)) <= 0 || waits[1].revents != 0) return false;
    }
    return true;
}
