#include "sila/call.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <malloc.h>
#include <string_view>

#include "sila/method_table.h"

namespace sila {

namespace {

// Long enough that a client's connection, whose calls are over, has closed.
constexpr auto quietSpell = std::chrono::seconds(2);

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

// gRPC's side of one call. It lives until every operation started on it has
// come back from the queue; the Call it owns is shared with whoever answers,
// and outlives it harmlessly.
class CallReactor {
public:
    enum class Step { Requested, Read, Written, Finished, Done };
    // A tag on the queue: the call and what came back.
    struct Tag {
        CallReactor* call;
        Step step;
    };

    explicit CallReactor(SilaService& owner) : service(owner) {
        ++service.reactors;
        context.AsyncNotifyWhenDone(&doneTag);
        outstanding = 1;
        service.service.RequestCall(&context, &stream, service.queue.get(), service.queue.get(), &requestedTag);
    }

    // On the queue's thread.
    void completed(Step step, bool ok) {
        switch (step) {
        case Step::Requested:
            if (!ok) break; // the server is shutting down: no call came
            ++outstanding;  // the done tag comes for a call that began
            new CallReactor(service); // the next call
            begin();
            break;
        case Step::Read:
            if (!ok) call->end({grpc::StatusCode::CANCELLED, "no request came"});
            else handler->handle(call, request);
            break;
        case Step::Written: call->writeDone(ok); break;
        case Step::Finished: break;
        case Step::Done:
            if (context.IsCancelled()) call->cancelled();
            call->detach();
            break;
        }
        if (--outstanding == 0) delete this;
    }

    // Under the Call's lock, for an operation it is about to start.
    void expect() { ++outstanding; }
    void StartWrite(const grpc::ByteBuffer* message) { stream.Write(*message, &writtenTag); }
    void Finish(const grpc::Status& status) { stream.Finish(status, &finishedTag); }

    ~CallReactor() { --service.reactors; }
    CallReactor(const CallReactor&) = delete;
    CallReactor& operator=(const CallReactor&) = delete;

private:
    void begin() {
        call.reset(new Call(this, context.client_metadata(), peerAddressOf(context.peer()), context.peer()));
        handler = service.methods.find(context.method());
        if (handler == nullptr) {
            call->end({grpc::StatusCode::UNIMPLEMENTED, "this server has no method " + context.method()});
            return;
        }
        ++outstanding;
        stream.Read(&request, &readTag);
    }

    SilaService& service;
    grpc::GenericServerContext context;
    grpc::GenericServerAsyncReaderWriter stream{&context};
    CallPointer call;
    const MethodHandler* handler = nullptr;
    grpc::ByteBuffer request;
    // Operations started and not yet back; the queue's thread takes them back.
    std::atomic<int> outstanding{0};
    Tag requestedTag{this, Step::Requested};
    Tag readTag{this, Step::Read};
    Tag writtenTag{this, Step::Written};
    Tag finishedTag{this, Step::Finished};
    Tag doneTag{this, Step::Done};
};

void SilaService::addTo(grpc::ServerBuilder& builder) {
    builder.RegisterAsyncGenericService(&service);
    queue = builder.AddCompletionQueue();
}

void SilaService::start() {
    new CallReactor(*this);
    thread = std::thread([this] { serve(); });
}

void SilaService::serve() {
    void* tag = nullptr;
    bool ok = false;
    while (queue->Next(&tag, &ok)) {
        if (tag == &quiet) {
            quietAlarmSet = false;
            // A whole spell without a call (and not cancelled by the shutdown);
            // calls that came meanwhile wait for a spell after them.
            if (ok && reactors == 1 && !callsSinceQuiet) malloc_trim(0);
            else if (ok) quietAfterCalls();
        } else {
            auto* const done = static_cast<CallReactor::Tag*>(tag);
            done->call->completed(done->step, ok);
            quietAfterCalls();
            if (reactors == 0 && quietAlarmSet) quiet.Cancel(); // its tag comes back before the shutdown
        }
        // While serving, a request for the next call is always out; none is
        // left only once the server has shut down and every call has had its
        // last operation back. Only then may the queue shut down: an
        // operation started on a shut-down queue aborts the process, and a
        // call cancelled by the shutdown still finishes after a failed write.
        if (reactors == 0 && !quietAlarmSet) queue->Shutdown();
    }
}

// On the queue's thread: the spell starts when the last call in progress ends.
void SilaService::quietAfterCalls() {
    if (reactors > 1) callsSinceQuiet = true;
    if (reactors != 1 || !callsSinceQuiet || quietAlarmSet) return;
    callsSinceQuiet = false;
    quietAlarmSet = true;
    quiet.Set(queue.get(), std::chrono::system_clock::now() + quietSpell, &quiet);
}

void SilaService::stop() {
    if (thread.joinable()) thread.join();
}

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
        owner->expect();
        // gRPC may complete it on another thread at once: the lock is not
        // held into it, and the flags keep a second write or a finish out.
        held.unlock();
        owner->StartWrite(&writing);
        return;
    }
    if (!ending) return;
    finished = true;
    owner->expect();
    const grpc::Status status = endStatus;
    held.unlock();
    owner->Finish(status);
}

void Call::writeDone(bool ok) {
    std::unique_lock held(lock);
    writeInFlight = false;
    // The pending value is dropped so that advance goes straight to the finish.
    if (!ok && !ending) {
        ending = true;
        endStatus = {grpc::StatusCode::CANCELLED, "the client has gone"};
        hasPending = false;
    }
    advance(held);
}

// A status already set by reply or end stays. The finish is still issued, because gRPC calls
// OnDone, which frees the reactor, only after it.
void Call::cancelled() {
    std::unique_lock held(lock);
    hasPending = false;
    if (!ending) {
        ending = true;
        endStatus = {grpc::StatusCode::CANCELLED, "the client has gone"};
    }
    advance(held);
}

// Others may still hold the Call: from here on send returns false, and reply and end do nothing.
void Call::detach() {
    std::lock_guard held(lock);
    reactor = nullptr;
    ending = true;
}

} // namespace sila
