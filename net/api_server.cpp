#include "net/api_server.h"

#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <httplib.h>
#include <memory>
#include <thread>

#include "net/access_token.h"
#include "net/api_actions.h"
#include "net/api_error.h"
#include "net/api_events.h"
#include "net/api_request.h"
#include "net/api_status.h"
#include "net/openapi_document.h"
#include "net/rate_limit.h"
#include "platform/ui/ui.h"

namespace {

std::unique_ptr<httplib::Server> server;
std::thread listener;
std::string token; // empty: loopback, no token asked
std::atomic<int> streams{0};
std::atomic<bool> stopping{false};
RateLimit rateLimit(50.0, 100.0);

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

void stream(httplib::Response& response) {
    if (streams.fetch_add(1) >= apiStreamLimit) {
        streams.fetch_sub(1);
        refuse(response, 503, api_code::tooManyStreams, "too many streams");
        return;
    }
    auto seen = std::make_shared<std::uint64_t>(api_events::newest());
    // The current status first, so a listener starts from what is.
    auto first = std::make_shared<std::string>("event: status\ndata: " + apiStatusJson() + "\n\n");
    response.set_header("Cache-Control", "no-store");
    response.set_chunked_content_provider(
        "text/event-stream",
        [seen, first](std::size_t, httplib::DataSink& sink) {
            if (stopping.load()) {
                sink.done();
                return true;
            }
            std::string chunk = first->empty() ? api_events::takeAfter(*seen, 500) : std::move(*first);
            first->clear();
            // A comment line now and then finds a listener that went away.
            if (chunk.empty()) chunk = ": still here\n\n";
            return sink.write(chunk.data(), chunk.size());
        },
        [](bool) { streams.fetch_sub(1); });
}

void handle(const httplib::Request& request, httplib::Response& response) {
    ApiRequest decoded;
    const ApiDecoding decoding = decodeApiRequest(request.method, request.path, request.body, decoded);
    if (decoding.status != 200) {
        refuse(response, decoding.status, decoding.code, decoding.error);
        return;
    }
    switch (decoded.call) {
    case ApiCall::Status: reply(response, 200, apiStatusJson()); return;
    case ApiCall::OpenApi: reply(response, 200, std::string(openApiDocument)); return;
    case ApiCall::Events: stream(response); return;
    default: break;
    }
    const ApiReply done = performApiCall(decoded);
    reply(response, done.status, done.body);
}

httplib::Server::HandlerResponse admit(const httplib::Request& request, httplib::Response& response) {
    if (!rateLimit.allow(request.remote_addr)) {
        response.set_header("Retry-After", "1");
        refuse(response, 429, api_code::tooManyRequests, "too many requests");
        return httplib::Server::HandlerResponse::Handled;
    }
    if (!token.empty() && !bearerMatches(request.get_header_value("Authorization"), token)) {
        response.set_header("WWW-Authenticate", "Bearer");
        refuse(response, 401, api_code::tokenRequired, "a bearer token is required (the start directory's api-token)");
        return httplib::Server::HandlerResponse::Handled;
    }
    return httplib::Server::HandlerResponse::Unhandled;
}

} // namespace

bool startApiServer(const std::string& listen, const std::string& startDirectory, std::string& why,
                    std::string& listening) {
    std::string address;
    int port = 0;
    bool loopback = true;
    if (!splitListen(listen, address, port, loopback)) {
        why = "--listen needs a numeric ADDR:PORT, for example 127.0.0.1:8080";
        return false;
    }
    token.clear();
    if (!loopback) {
        token = loadAccessToken(startDirectory, why);
        if (token.empty()) return false;
    }
    stopping.store(false);
    server = std::make_unique<httplib::Server>();
    server->new_task_queue = [] { return new httplib::ThreadPool(apiWorkerThreads); };
    server->set_payload_max_length(apiBodyLimit);
    server->set_read_timeout(5, 0);
    server->set_write_timeout(5, 0);
    server->set_keep_alive_timeout(2);
    // One request per connection: a held connection would keep a worker from
    // the other clients.
    server->set_keep_alive_max_count(1);
    server->set_pre_routing_handler(admit);
    server->Get(".*", handle);
    server->Post(".*", handle);
    // What the library answers itself (a request it cannot read, a body over
    // the limit) gets a body with its code too.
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
    // Port 0: one the system chooses, told back.
    const int bound = port == 0 ? server->bind_to_any_port(address) : (server->bind_to_port(address, port) ? port : -1);
    if (bound <= 0) {
        why = "cannot listen on " + listen + ": " + std::strerror(errno);
        server.reset();
        return false;
    }
    listening = (address.find(':') != std::string::npos ? "[" + address + "]" : address) + ":" + std::to_string(bound);
    api_events::startStatusWatch();
    api_events::setServing(true);
    listener = std::thread([] { server->listen_after_bind(); });
    return true;
}

void stopApiServer() {
    if (!server) return;
    stopping.store(true);
    api_events::setServing(false);
    api_events::publish("closing", "{}");
    // A call in progress waits for this thread: it keeps serving until the
    // pool has ended.
    static std::atomic<bool> stopped;
    stopped.store(false);
    std::thread stopper([] {
        server->stop();
        listener.join();
        stopped.store(true);
    });
    ui::serveWhile([](void*) { return !stopped.load(); }, nullptr);
    stopper.join();
    api_events::stopStatusWatch();
    server.reset();
}
