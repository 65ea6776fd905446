#include "net/api_server.h"

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <httplib.h>
#include <memory>
#include <poll.h>
#include <thread>

#include "command/audit.h"
#include "command/caller.h"
#include "net/access_token.h"
#include "net/api_actions.h"
#include "net/api_error.h"
#include "net/api_events.h"
#include "net/api_lock.h"
#include "net/api_request.h"
#include "net/api_runs.h"
#include "net/api_status.h"
#include "net/browser_checks.h"
#include "net/openapi_document.h"
#include "net/rate_limit.h"
#include "net/request_intake.h"
#include "platform/ui/ui.h"
#include "record/run_recorder.h"
#include "sila/certificate.h"
#include "sila/server_identity.h"
#include "users/known_users.h"

namespace {

// The library reads each request's head and writes its answer; the intake
// gives it only requests that have arrived whole.
class ApiHttpServer final : public httplib::Server {
  public:
    // The library runs a content provider (the event stream) only while it
    // holds a listening socket; the intake holds the real one, so the library
    // is given a stand-in that it never uses otherwise.
    void setServing(bool on) { svr_sock_ = on ? 0 : INVALID_SOCKET; }
    void serve(httplib::Stream& stream) {
        bool closed = false;
        process_request(stream, true, closed, nullptr);
    }
};

// A request that arrived whole, read from memory; the answer goes to its socket.
class ArrivedStream final : public httplib::Stream {
  public:
    ArrivedStream(const ArrivedRequest& request, const RequestIntake& intake) : request_(request), intake_(intake) {}
    bool is_readable() const override { return true; }
    // Each write waits for the client within the write limit; a client that
    // has gone ends a stream at its next event or heartbeat.
    bool is_writable() const override {
        pollfd gone{request_.fd, POLLRDHUP, 0};
        return poll(&gone, 1, 0) == 0;
    }
    ssize_t read(char* ptr, size_t size) override {
        const std::size_t n = std::min(size, request_.bytes.size() - offset_);
        std::copy_n(request_.bytes.data() + offset_, n, ptr);
        offset_ += n;
        return static_cast<ssize_t>(n);
    }
    ssize_t write(const char* ptr, size_t size) override {
        return intake_.write(request_, ptr, size) ? static_cast<ssize_t>(size) : -1;
    }
    void get_remote_ip_and_port(std::string& ip, int& port) const override {
        ip = request_.peer;
        port = request_.peerPort;
    }
    void get_local_ip_and_port(std::string& ip, int& port) const override {
        ip = request_.local;
        port = request_.localPort;
    }
    socket_t socket() const override { return request_.fd; }

  private:
    const ArrivedRequest& request_;
    const RequestIntake& intake_;
    std::size_t offset_ = 0;
};

std::unique_ptr<ApiHttpServer> server;
std::unique_ptr<RequestIntake> intake;
std::string token; // empty: loopback, no token asked
users::KnownUsers knownUsers;
bool loopbackListener = true;
bool secureListener = false;
std::atomic<int> streams{0};
std::atomic<bool> stopping{false};
// How long the streams may take to send their last events at the end.
constexpr int streamDrainMs = 1000;
RateLimit rateLimit(50.0, 100.0);

// Who calls: the holder of the start directory's api-token, or the user
// whose own token the request carries; none when it carries neither.
std::optional<std::string> callerOf(const httplib::Request& request) {
    const std::string header = request.get_header_value("Authorization");
    if (header.empty()) return std::nullopt;
    if (!token.empty() && bearerMatches(header, token)) return std::string(accessTokenFile);
    const std::string_view given = bearerToken(header);
    if (given.empty()) return std::nullopt;
    return knownUsers.holderOf(given);
}

void reply(httplib::Response& response, int status, const std::string& json) {
    response.status = status;
    response.set_content(json, "application/json");
}

void refuse(httplib::Response& response, int status, std::string_view code, std::string_view why) {
    reply(response, status, apiErrorJson(code, why));
}

// Splits "ADDR:PORT" and "[ADDR]:PORT"; only numeric addresses, so no name
// lookup decides where the program listens.
bool splitListen(const std::string& listen, std::string& address, int& port, bool& loopback) {
    const std::size_t colon = listen.rfind(':');
    if (colon == std::string::npos || colon == 0) return false;
    address = listen.substr(0, colon);
    if (address.size() > 2 && address.front() == '[' && address.back() == ']')
        address = address.substr(1, address.size() - 2);
    const std::string portText = listen.substr(colon + 1);
    if (portText.empty() || portText.size() > 5 || portText.find_first_not_of("0123456789") != std::string::npos)
        return false;
    port = std::stoi(portText);
    if (port > 65535) return false;
    in_addr v4{};
    in6_addr v6{};
    if (inet_pton(AF_INET, address.c_str(), &v4) == 1) {
        loopback = address == "127.0.0.1";
        return true;
    }
    if (inet_pton(AF_INET6, address.c_str(), &v6) == 1) {
        loopback = IN6_IS_ADDR_LOOPBACK(&v6);
        return true;
    }
    return false;
}

// An address that no other machine reaches: 127.0.0.0/8 or ::1.
bool onLoopback(const std::string& address) {
    in_addr v4{};
    in6_addr v6{};
    if (inet_pton(AF_INET, address.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
    return inet_pton(AF_INET6, address.c_str(), &v6) == 1 && IN6_IS_ADDR_LOOPBACK(&v6);
}

// Off loopback the token must not travel in clear: the listener speaks TLS
// with the operator's certificate, else with the SiLA 2 server's of the start
// directory, made here if it is not there yet (for the server's UUID and the
// listening address).
bool secureIntake(RequestIntake& listener, const std::string& address, const std::string& startDirectory,
                  const ApiCertificate& certificate, std::string& why) {
    in6_addr any{};
    const bool wildcard = address == "0.0.0.0" || (inet_pton(AF_INET6, address.c_str(), &any) == 1 &&
                                                   IN6_IS_ADDR_UNSPECIFIED(&any));
    const bool own = !certificate.certificateFile.empty() || !certificate.keyFile.empty();
    sila::ServerIdentity identity;
    sila::Credentials credentials;
    if (!(own || identity.load(startDirectory, why)) ||
        !sila::loadCredentials(startDirectory, certificate.certificateFile, certificate.keyFile,
                               identity.uuid(), sila::certificateAddresses(address, wildcard),
                               credentials, why))
        return false;
    if (!credentials.renewed.empty() && certificate.say) certificate.say(credentials.renewed);
    return listener.useTls(credentials.certificatePem, credentials.keyPem, why);
}

void stream(httplib::Response& response, const std::string& lockCarried) {
    if (streams.fetch_add(1) >= apiStreamLimit) {
        streams.fetch_sub(1);
        refuse(response, 503, api_code::tooManyStreams, "too many streams");
        return;
    }
    api_events::listenerJoined();
    auto seen = std::make_shared<std::uint64_t>(api_events::newest());
    // The current status first, so a listener starts from what is.
    auto first = std::make_shared<std::string>("event: status\ndata: " + apiStatusJson() + "\n\n");
    // A lock holder's open stream keeps its lock without a time-out.
    auto presence = std::make_shared<LockPresence>(lockCarried);
    response.set_header("Cache-Control", "no-store");
    response.set_chunked_content_provider(
        "text/event-stream",
        [seen, first](std::size_t, httplib::DataSink& sink) {
            if (stopping.load()) {
                // What was published before the end ("closing" last) goes out first.
                const std::string rest = api_events::takeAfter(*seen, 0);
                if (!rest.empty() && !sink.write(rest.data(), rest.size())) return false;
                sink.done();
                return true;
            }
            std::string chunk = first->empty() ? api_events::takeAfter(*seen, 500) : std::move(*first);
            first->clear();
            // A comment line now and then finds a listener that went away.
            if (chunk.empty()) chunk = ": still here\n\n";
            return sink.write(chunk.data(), chunk.size());
        },
        [presence](bool) {
            api_events::listenerLeft();
            streams.fetch_sub(1);
        });
}

void handle(const httplib::Request& request, httplib::Response& response) {
    ApiRequest decoded;
    const ApiDecoding decoding = decodeApiRequest(request.method, request.path, request.body, decoded);
    if (decoding.status != 200) {
        refuse(response, decoding.status, decoding.code, decoding.error);
        return;
    }
    decoded.lockCarried = request.get_header_value(lockIdentifierHeader);
    // The token's holder; on loopback, where none is asked, the address says who.
    decoded.caller.who = callerOf(request).value_or("loopback, no token");
    decoded.caller.address = request.remote_addr;
    const LockPresence presence(decoded.lockCarried);
    switch (decoded.call) {
    case ApiCall::Status: reply(response, 200, apiStatusJson()); return;
    case ApiCall::RunState:
        if (const std::optional<std::string> run = api_runs::runJson(decoded.runId)) reply(response, 200, *run);
        else refuse(response, 404, api_code::notFound, "no such run");
        return;
    case ApiCall::OpenApi: reply(response, 200, std::string(openApiDocument())); return;
    case ApiCall::Events:
        stream(response, decoded.lockCarried);
        return;
    case ApiCall::LockState:
        reply(response, 200, apiLockJson());
        return;
    case ApiCall::LockTake: {
        const cmd::CallerScope caller(decoded.caller);
        const ApiReply taken =
            takeApiLock(decoded.lockIdentifier, decoded.lockTimeoutS, request.remote_addr);
        reply(response, taken.status, taken.body);
        return;
    }
    case ApiCall::LockRelease: {
        const cmd::CallerScope caller(decoded.caller);
        const ApiReply released = releaseApiLock(decoded.lockIdentifier);
        reply(response, released.status, released.body);
        return;
    }
    default: break;
    }
    const ApiReply done = performApiCall(decoded);
    reply(response, done.status, done.body);
}

httplib::Server::HandlerResponse admit(const httplib::Request& request, httplib::Response& response) {
    const auto refused = [&response](int status, std::string_view code, std::string_view why) {
        refuse(response, status, code, why);
        return httplib::Server::HandlerResponse::Handled;
    };
    if (!rateLimit.allow(request.remote_addr)) {
        response.set_header("Retry-After", "1");
        return refused(429, api_code::tooManyRequests, "too many requests");
    }
    if (!hostIsOwn(request.get_header_value("Host"), request.local_addr, request.local_port, loopbackListener))
        return refused(421, api_code::hostRefused, "the Host must be the address that the interface listens on");
    if (!originIsOwn(request.get_header_value("Origin"), request.has_header("Origin"), request.local_addr,
                     request.local_port, loopbackListener, secureListener))
        return refused(403, api_code::originRefused, "a web page of another site may not use the interface");
    // Off loopback every caller has a name; on loopback a token given must be valid.
    if ((!token.empty() || request.has_header("Authorization")) && !callerOf(request)) {
        // A call that would act, tried without a valid token, is in the trail
        // (the rate limit above bounds how fast it can grow); reads are not.
        if (request.method == "POST") {
            const cmd::CallerScope caller({cmd::Origin::Http, "no valid token", request.remote_addr});
            cmd::audit("POST " + request.path, cmd::refused(api_code::tokenRequired, "no valid bearer token"));
        }
        response.set_header("WWW-Authenticate", "Bearer");
        return refused(401, api_code::tokenRequired,
                       "a bearer token is required: the start directory's api-token, or a user's own (dosel-run "
                       "--add-user)");
    }
    // The intake has framed every body by its Content-Length.
    const std::string length = request.get_header_value("Content-Length");
    if (request.method == "POST" && !contentTypeIsJson(request.get_header_value("Content-Type"),
                                                       request.has_header("Content-Type"), length.empty() || length == "0"))
        return refused(415, api_code::notJson, "a POST with a body must be Content-Type: application/json");
    return httplib::Server::HandlerResponse::Unhandled;
}

} // namespace

bool startApiServer(const std::string& listen, const std::string& startDirectory, std::string& why,
                    std::string& listening, const ApiCertificate& certificate) {
    std::string address;
    int port = 0;
    bool loopback = true;
    if (!splitListen(listen, address, port, loopback)) {
        why = "--listen needs a numeric ADDR:PORT, for example 127.0.0.1:8080";
        return false;
    }
    token.clear();
    knownUsers.watch(startDirectory);
    if (!loopback) {
        token = loadAccessToken(startDirectory, why);
        if (token.empty()) return false;
    }
    stopping.store(false);
    intake = std::make_unique<RequestIntake>(IntakeLimits{.bodyBytes = apiBodyLimit, .workers = apiWorkerThreads});
    int bound = port; // port 0: one the system chooses, told back
    std::string refusal;
    if (!intake->bind(address, bound, refusal)) {
        why = "cannot listen on " + listen + ": " + refusal;
        intake.reset();
        return false;
    }
    const bool secure = !onLoopback(address);
    if (secure && !secureIntake(*intake, address, startDirectory, certificate, why)) {
        intake.reset();
        return false;
    }
    loopbackListener = loopback;
    secureListener = secure;
    server = std::make_unique<ApiHttpServer>();
    server->set_payload_max_length(apiBodyLimit);
    server->set_pre_routing_handler(admit);
    server->Get(".*", handle);
    server->Post(".*", handle);
    // What the library answers itself (a request it cannot read) gets a body
    // with its code too.
    server->set_error_handler(
        httplib::Server::HandlerWithResponse([](const httplib::Request&, httplib::Response& response) {
            if (!response.body.empty()) return httplib::Server::HandlerResponse::Unhandled;
            if (response.status == 413) refuse(response, 413, api_code::bodyTooLarge, "the body is too large");
            else refuse(response, response.status, api_code::malformed, "the request is not one this interface reads");
            return httplib::Server::HandlerResponse::Handled;
        }));
    server->set_exception_handler([](const httplib::Request&, httplib::Response& response, std::exception_ptr) {
        refuse(response, 500, api_code::internal, "the request could not be handled");
    });
    server->setServing(true);
    listening = std::string(secure ? "https://" : "") +
                (address.find(':') != std::string::npos ? "[" + address + "]" : address) + ":" + std::to_string(bound);
    api_events::startStatusWatch();
    api_events::setServing(true);
    intake->start([](const ArrivedRequest& request) {
        ArrivedStream stream(request, *intake);
        server->serve(stream);
    });
    // Which doors were open, and whether they asked who came in.
    cmd::auditNote("network interface started", listening + (token.empty() ? ", loopback: no token asked"
                                                                            : ", a token asked of every caller"));
    return true;
}

void stopApiServer() {
    if (!server) return;
    // The run's last events (a Reset, the end) are published before "closing",
    // and every stream sends them all before it ends.
    flushRunRecorder();
    api_events::setServing(false);
    api_events::publish("closing", "{}");
    stopping.store(true);
    for (int waited = 0; streams.load() > 0 && waited < streamDrainMs; waited += 5)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // A call in progress waits for this thread: it keeps serving until the
    // workers have ended.
    static std::atomic<bool> stopped;
    stopped.store(false);
    std::thread stopper([] {
        intake->stop();
        stopped.store(true);
        ui::wakeWaitingUiThread();
    });
    ui::serveWhile([](void*) { return !stopped.load(); }, nullptr);
    stopper.join();
    api_events::stopStatusWatch();
    endApiLock(); // no HTTP client can reach the program any more
    server->setServing(false);
    intake.reset();
    server.reset();
}
