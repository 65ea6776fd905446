#include "sila/call.h"

#include <algorithm>
#include <string_view>

#include "sila/method_table.h"

namespace sila {

namespace {

// "ipv4:10.0.0.2:40000", "ipv6:[::1]:40000" (or with %5B, %3A, %5D) as the
// address alone.
std::string peerAddressOf(const std::string& peer) {
    std::string address;
    const std::string_view rest = std::string_view(peer).substr(std::min(peer.find(':') + 1, peer.size()));
    for (std::size_t i = 0; i < rest.size(); ++i) {
        if (rest.substr(i, 3) == "%5B" || rest.substr(i, 3) == "%5D") i += 2;
        else if (rest.substr(i, 3) == "%3A") address += ':', i += 2;
        else if (rest[i] != '[' && rest[i] != ']') address += rest[i];
    }
    if (const std::size_t port = address.rfind(':'); port != std::string::npos) address.erase(port);
    return address;
}

} // namespace

// gRPC's side of one call. It lives until gRPC says it is done; the Call it
// owns is shared with whoever answers, and outlives it harmlessly.
class CallReactor final : public grpc::ServerGenericBidiReactor {
public:
    CallReactor(grpc::GenericCallbackServerContext* context, const MethodTable& table)
        : call(new Call(this, context->client_metadata(), peerAddressOf(context->peer()))) {
        handler = table.find(context->method());
        if (handler == nullptr) {
            call->end({grpc::StatusCode::UNIMPLEMENTED, "this server has no method " + context->method()});
            return;
        }
        StartRead(&request);
    }

    void OnReadDone(bool ok) override {
        if (!ok) {
            call->end({grpc::StatusCode::CANCELLED, "no request came"});
            return;
        }
        handler->handle(call, request);
    }
    void OnWriteDone(bool ok) override { call->writeDone(ok); }
    void OnCancel() override { call->cancelled(); }
    void OnDone() override {
        call->detach();
        delete this;
    }

private:
    friend class Call;
    CallPointer call;
    const MethodHandler* handler = nullptr;
    grpc::ByteBuffer request;
};

void Call::serialise(const google::protobuf::Message& message, grpc::ByteBuffer& out) {
    grpc::Slice bytes(message.SerializeAsString());
    grpc::ByteBuffer made(&bytes, 1);
    out.Swap(&made);
}

void Call::reply(const google::protobuf::Message& response) {
    std::unique_lock held(lock);
    if (ending) return;
    serialise(response, pending);
    hasPending = true;
    ending = true;
    endStatus = grpc::Status::OK;
    advance(held);
}

void Call::end(const grpc::Status& status) {
    std::unique_lock held(lock);
    if (ending) return;
    ending = true;
    endStatus = status;
    advance(held);
}

bool Call::send(const google::protobuf::Message& value) {
    std::unique_lock held(lock);
    if (ending) return false;
    serialise(value, pending);
    hasPending = true;
    advance(held);
    return true;
}

bool Call::ended() const {
    std::lock_guard held(lock);
    return ending;
}

void Call::advance(std::unique_lock<std::mutex>& held) {
    if (reactor == nullptr || writeInFlight || finished) return;
    CallReactor* const owner = reactor;
    if (hasPending) {
        writing.Swap(&pending);
        pending.Clear();
        hasPending = false;
        writeInFlight = true;
        // gRPC may call back on another thread at once: the lock is not held
        // into it, and the flags keep a second write or a finish out.
        held.unlock();
        owner->StartWrite(&writing);
        return;
    }
    if (!ending) return;
    finished = true;
    const grpc::Status status = endStatus;
    held.unlock();
    owner->Finish(status);
}

void Call::writeDone(bool ok) {
    std::unique_lock held(lock);
    writeInFlight = false;
    if (!ok && !ending) {
        ending = true;
        endStatus = {grpc::StatusCode::CANCELLED, "the client has gone"};
        hasPending = false;
    }
    advance(held);
}

void Call::cancelled() {
    std::unique_lock held(lock);
    hasPending = false;
    if (!ending) {
        ending = true;
        endStatus = {grpc::StatusCode::CANCELLED, "the client has gone"};
    }
    advance(held);
}

void Call::detach() {
    std::lock_guard held(lock);
    reactor = nullptr;
    ending = true;
}

grpc::ServerGenericBidiReactor* SilaService::CreateReactor(grpc::GenericCallbackServerContext* context) {
    return new CallReactor(context, methods);
}

} // namespace sila
