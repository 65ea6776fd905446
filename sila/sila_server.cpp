/*
 * Runs at most one gRPC server at a time, kept with its state, method table and service in one
 * Running object behind runningLock. A start first settles what can fail without touching the
 * network (address, identity, credentials, features), then binds the port, and only then starts
 * the worker, the watch, the lock and the announcement. The object becomes `running` at the very
 * end, so a failed start can be tried again. A stop takes the object out and ends its parts in
 * turn: first what reaches the windows and devices, then the commands, then gRPC itself.
 */
#include "sila/sila_server.h"

#include <arpa/inet.h>
#include <cstdlib>
#include <grpc/support/log.h>
#include <grpcpp/security/server_credentials.h>
#include <grpcpp/server.h>
#include <grpcpp/server_builder.h>
#include <memory>
#include <mutex>
#include <netinet/in.h>

#include "command/audit.h"
#include "platform/process/version.h"
#include "sila/certificate.h"
#include "sila/server_state.h"
#include "sila/stop_mid_look_hook.h"
#include "users/users_file.h"

namespace {

// Members are destroyed in reverse order, so the server goes first and the state last. Keep that
// order: the handlers and the gate in the table hold references to the state. They also need the
// object to stay where it is, which is why it lives behind a unique_ptr; handing it to `running`
// moves only the pointer.
struct Running {
    sila::ServerState state;
    sila::MethodTable table;
    std::unique_ptr<sila::SilaService> service;
    std::unique_ptr<grpc::Server> server;
};

std::mutex runningLock;
std::unique_ptr<Running> running;

struct Address {
    std::string host; // numeric, without brackets
    int port = -1;
    bool wildcard = false;
    bool loopback = false;
};

// "127.0.0.1:50052", "[::1]:50052", "0.0.0.0:0"; numeric addresses only.
bool parseListen(const std::string& listen, Address& out) {
    // The last colon parts host from port, since an IPv6 host has colons of its own: "[::1]:50052"
    // gives "[::1]" and "50052", and the brackets are then taken off.
    const std::size_t colon = listen.rfind(':');
    if (colon == std::string::npos || colon + 1 >= listen.size()) return false;
    std::string host = listen.substr(0, colon);
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    const std::string port = listen.substr(colon + 1);
    // Digits only and at most five of them, so std::stoi can neither throw nor overflow; 99999
    // still gets through here and is turned away by the range check.
    if (port.find_first_not_of("0123456789") != std::string::npos || port.size() > 5) return false;
    out.port = std::stoi(port);
    if (out.port > 65535) return false;
    in6_addr v6{};
    in_addr v4{};
    if (inet_pton(AF_INET, host.c_str(), &v4) == 1) {
        out.wildcard = v4.s_addr == htonl(INADDR_ANY);
        out.loopback = (ntohl(v4.s_addr) >> 24) == 127;
    } else if (inet_pton(AF_INET6, host.c_str(), &v6) == 1) {
        out.wildcard = IN6_IS_ADDR_UNSPECIFIED(&v6);
        out.loopback = IN6_IS_ADDR_LOOPBACK(&v6);
    } else {
        // A host name such as "localhost" ends here, as nothing is resolved. The wildcard and
        // loopback flags are thus read from the very address that is bound.
        return false;
    }
    out.host = host;
    return true;
}

} // namespace

bool startSilaServer(const SilaServerOptions& options, std::string& why, std::string& listening) {
    // Held for the whole start, so two starts at once cannot both find `running` empty.
    std::lock_guard held(runningLock);
    if (running) {
        why = "the SiLA 2 server runs already";
        return false;
    }
    Address address;
    if (!parseListen(options.listen, address)) {
        why = "--sila needs a numeric ADDR:PORT, such as 127.0.0.1:50052 or [::]:50052: " + options.listen;
        return false;
    }
    // gRPC's own log lines (a failed bind, a client's refused handshake) stay
    // out of the operator's output, which says what matters in its own words;
    // GRPC_VERBOSITY brings them back for debugging.
    if (std::getenv("GRPC_VERBOSITY") == nullptr) gpr_set_log_function([](gpr_log_func_args*) {});
    auto made = std::make_unique<Running>();
    sila::ServerState& state = made->state;
    if (!state.identity.load(options.startDirectory, why)) return false;

    std::shared_ptr<grpc::ServerCredentials> credentials;
    sila::Credentials tls;
    if (options.insecure) {
        credentials = grpc::InsecureServerCredentials();
        if (options.say)
            options.say("warning: the SiLA 2 server runs without TLS (--sila-insecure): for development only, "
                        "every call travels in clear");
    } else {
        // A failure has filled `why` and ends the start; it never falls back to serving without
        // TLS.
        if (!sila::loadCredentials(options.startDirectory, options.certificateFile, options.keyFile,
                                   state.identity.uuid(), sila::certificateAddresses(address.host, address.wildcard), tls, why))
            return false;
        if (!tls.renewed.empty() && options.say) options.say(tls.renewed);
        grpc::SslServerCredentialsOptions ssl;
        ssl.pem_key_cert_pairs.push_back({tls.keyPem, tls.certificatePem});
        credentials = grpc::SslServerCredentials(ssl);
    }

    sila::addSiLAService(made->table, state);
    sila::addAuthenticationService(made->table, state);
    sila::addLockController(made->table, state);
    sila::addCancelController(made->table, state);
    sila::addPauseController(made->table, state);
    sila::addPumpController(made->table, state);
    sila::addValveController(made->table, state);
    sila::addMethodRunner(made->table, state);
    // Only the pump's definition is rewritten before it is served; the other features' texts go
    // out as stored.
    state.servedDefinition = [](std::string_view feature, std::string_view stored) {
        return feature == "org.dosel/dispensing/PumpController/v1" ? sila::servedPumpDefinition(stored)
                                                                   : std::string(stored);
    };
    // Off loopback every remote caller has a name: a login is always asked for.
    const bool login = options.login || !address.loopback;
    state.access.configure(login, std::chrono::seconds(options.tokenLifetimeS), options.startDirectory,
                           state.identity.uuid());
    // The gate refers to the state inside `made`, which outlives the table.
    made->table.setGate([&state](const sila::Call& call, std::string_view feature) {
        return state.access.admit(call, feature);
    });
    // These are only warnings: the server starts even when the users cannot be read or there are
    // none.
    if (login && options.say) {
        std::string problem;
        const std::optional<std::vector<users::User>> list = users::readUsers(options.startDirectory, problem);
        if (!list) options.say("SiLA 2 logins are refused: " + problem);
        else if (list->empty())
            options.say("the SiLA 2 server asks for a login, and there are no users yet: add one with "
                        "dosel-run --add-user NAME");
    }
    // Asked after the last feature was added and before the port is bound, so an incomplete table
    // never takes a call.
    if (const std::vector<std::string> problems = made->table.problems(); !problems.empty()) {
        why = "the SiLA 2 features are incomplete: " + problems.front();
        return false;
    }

    made->service = std::make_unique<sila::SilaService>(made->table);
    grpc::ServerBuilder builder;
    int port = 0;
    // An IPv6 host gets its brackets back, because "::1:50052" would not show where the port
    // begins.
    const std::string bound = address.host.find(':') != std::string::npos
                                  ? "[" + address.host + "]:" + std::to_string(address.port)
                                  : address.host + ":" + std::to_string(address.port);
    builder.AddListeningPort(bound, credentials, &port);
    made->service->addTo(builder);
    made->server = builder.BuildAndStart();
    if (!made->server || port == 0) {
        why = "the SiLA 2 server cannot listen on " + options.listen;
        return false;
    }
    made->service->start();
    listening = address.host.find(':') != std::string::npos ? "[" + address.host + "]:" + std::to_string(port)
                                                            : address.host + ":" + std::to_string(port);

    state.worker.start();
    sila::installStopMidLookHook();
    state.watch.start();
    state.lock.start(port);
    // A loopback address cannot be reached from other machines, so it is not announced. A failed
    // announcement is reported but does not fail the start.
    if (options.discovery && !address.loopback) {
        sila::Announcement announcement;
        announcement.serverUuid = state.identity.uuid();
        announcement.serverName = state.identity.name();
        announcement.description = sila::serverDescription;
        announcement.version = doselVersion;
        if (tls.selfSigned) announcement.certificateAuthorityPem = tls.certificatePem;
        announcement.port = static_cast<std::uint16_t>(port);
        state.announced = state.discovery.start(announcement, options.say);
        if (!state.announced && options.say) options.say("the SiLA 2 server could not be announced");
    }
    cmd::auditNote("SiLA 2 server started", listening + (login ? ", a login asked of every caller"
                                                               : ", loopback: no login asked"));
    running = std::move(made);
    return true;
}

void stopSilaServer() {
    std::unique_ptr<Running> stopping;
    {
        // Held only while the object is taken out, not during the waits below; a second stop finds
        // nothing and returns.
        std::lock_guard held(runningLock);
        stopping = std::move(running);
    }
    if (!stopping) return;
    // Nothing more reaches the windows or follows the devices; a command that
    // moves the pump is stopped as the operator's Stop would.
    stopping->state.watch.stop();
    // Ended before the executions are cancelled, so no queued job can start a movement behind that
    // loop.
    stopping->state.worker.stop();
    for (const sila::ExecutionPointer& execution : stopping->state.executions.running()) (void)execution->cancel();
    stopping->state.discovery.stop();
    stopping->state.lock.stop();
    stopping->state.pausedCommands.endAll();
    // Streams that no command ends (subscriptions) are cancelled at once.
    stopping->server->Shutdown(std::chrono::system_clock::now());
    stopping->service->stop();
    stopping->server->Wait();
}
