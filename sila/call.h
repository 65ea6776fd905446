// One call of the SiLA 2 wire, whatever its method: the request is read once,
// then the server answers once (unary) or sends a stream. A Call may be kept
// and answered from any thread later; nothing waits on a thread for it, so a
// subscription that no value reaches costs no more than its memory.
#pragma once

#include <google/protobuf/message.h>
#include <grpcpp/alarm.h>
#include <grpcpp/generic/async_generic_service.h>
#include <grpcpp/server_builder.h>
#include <grpcpp/support/byte_buffer.h>
#include <grpcpp/support/status.h>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace sila {

class CallReactor;

class Call {
public:
    // The one response of a unary call, then the call ends.
    void reply(const google::protobuf::Message& response);
    // Ends the call with `status` (an error, or OK for a stream) after what
    // was sent.
    void end(const grpc::Status& status);
    // A value of a stream. A client slower than the values gets the newest
    // once its previous one is written: a stream carries state, not a log.
    // False once the call has ended or its client has gone.
    bool send(const google::protobuf::Message& value);
    [[nodiscard]] bool ended() const;

    // The client's address, without gRPC's "ipv4:" and its port.
    [[nodiscard]] const std::string& peer() const { return peerAddress; }
    // The connection the call came on, as gRPC names it: "ipv4:10.0.0.7:50112".
    [[nodiscard]] const std::string& connection() const { return peerConnection; }
    // Who the call is from, once its access token was taken (an empty name
    // when the server asks for none).
    void setUser(std::string name) const { user = std::move(name); }
    [[nodiscard]] const std::string& userName() const { return user; }

    // The metadata the client sent with the call, by lower-case key.
    [[nodiscard]] const std::multimap<grpc::string_ref, grpc::string_ref>& clientMetadata() const {
        return metadata;
    }

private:
    friend class CallReactor;
    Call(CallReactor* owner, const std::multimap<grpc::string_ref, grpc::string_ref>& sent, std::string from,
         std::string connection)
        : reactor(owner), metadata(sent), peerAddress(std::move(from)), peerConnection(std::move(connection)) {}
    void serialise(const google::protobuf::Message& message, grpc::ByteBuffer& out);
    // Starts the next write or the finish, if the call is free for it.
    void advance(std::unique_lock<std::mutex>& held);
    void writeDone(bool ok);
    void cancelled();
    void detach();

    mutable std::mutex lock;
    CallReactor* reactor; // null once gRPC is done with the call; an operation is started only under the lock
    const std::multimap<grpc::string_ref, grpc::string_ref>& metadata;
    const std::string peerAddress;
    const std::string peerConnection;
    mutable std::string user;
    grpc::ByteBuffer writing;
    grpc::ByteBuffer pending;
    bool hasPending = false;
    bool writeInFlight = false;
    bool ending = false;   // end() asked for, or the client went
    bool finished = false; // Finish issued
    grpc::Status endStatus;
};

using CallPointer = std::shared_ptr<Call>;

// How a method of a feature is served: the request bytes are parsed by the
// method's handler; a request that is no message of its type is refused.
class MethodHandler {
public:
    virtual ~MethodHandler() = default;
    virtual void handle(const CallPointer& call, const grpc::ByteBuffer& request) const = 0;
};

// The generic service of gRPC: every call, of whatever method, is looked up
// in the table by its path ("/package.Service/Method"). Its calls complete on
// a queue of its own, served by one thread that sleeps there until a call
// needs it: an idle server keeps no thread of its own awake.
class MethodTable;
class SilaService {
public:
    explicit SilaService(const MethodTable& table) : methods(table) {}
    SilaService(const SilaService&) = delete;
    SilaService& operator=(const SilaService&) = delete;
    // Before the server is built.
    void addTo(grpc::ServerBuilder& builder);
    // Once it is started: takes calls until stop().
    void start();
    // After the server's Shutdown: once every call's last operation is
    // returned, the queue shuts down and the thread ends.
    void stop();

private:
    friend class CallReactor;
    void serve();
    const MethodTable& methods;
    grpc::AsyncGenericService service;
    std::unique_ptr<grpc::ServerCompletionQueue> queue;
    void quietAfterCalls();
    // Calls gRPC still has operations of, or a request out for; counted on
    // the queue's thread (the first before it starts).
    int reactors = 0;
    // Once no call has been in progress for a while after some were, the
    // memory of their connections (TLS, HTTP/2, messages), which gRPC frees
    // in scattered pieces that glibc keeps, goes back to the system; the
    // alarm wakes the queue's thread once per quiet spell, never while idle.
    grpc::Alarm quiet;
    bool quietAlarmSet = false;
    bool callsSinceQuiet = false;
    std::thread thread;
};

} // namespace sila
