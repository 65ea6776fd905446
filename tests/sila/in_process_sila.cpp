/*
 * Runs a gRPC server inside the test's process and gives a test both ends of each call. The
 * handler registered in the constructor queues every call the server hands over; open() starts a
 * client, which sends its request while being constructed, and then takes a call from that queue.
 * Client and call are paired by arrival alone, so open() must not run on two threads at once. A
 * client awaits each operation before starting the next, so `this` can serve as the tag for all.
 */
#include "in_process_sila.h"

#include <chrono>
#include <gtest/gtest.h>

#include "PumpController.pb.h"
#include "SiLAFramework.pb.h"

namespace {

namespace fw = sila2::org::silastandard;
namespace pump = sila2::org::dosel::dispensing::pumpcontroller::v1;

// Long enough for a loaded machine, short of the test's own time-out: what
// did not come by then is not coming.
constexpr auto patience = std::chrono::seconds(30);

const char* const servedPath =
    "/sila2.org.dosel.dispensing.pumpcontroller.v1.PumpController/Dispense_Info";

std::chrono::system_clock::time_point deadline() {
    return std::chrono::system_clock::now() + patience;
}

} // namespace

InProcessSila::InProcessSila() {
    table.addTo<fw::CommandExecutionUUID>(
        pump::Dispense_Parameters::descriptor()->file(), "Dispense_Info", {},
        [this](const sila::CallPointer& call, const fw::CommandExecutionUUID&) {
            std::lock_guard held(lock);
            handedOver.push_back(call);
            arrived.notify_all();
        });
    grpc::ServerBuilder builder;
    service.addTo(builder);
    server = builder.BuildAndStart();
    service.start();
    stub = std::make_unique<grpc::GenericStub>(server->InProcessChannel(grpc::ChannelArguments{}));
}

InProcessSila::~InProcessSila() {
    // As the server stops: open calls are cancelled, then the queue drains.
    server->Shutdown(std::chrono::system_clock::now());
    service.stop();
    server->Wait();
}

InProcessSila::Opened InProcessSila::open() {
    Opened opened;
    opened.client.reset(new Client(*stub));
    std::unique_lock held(lock);
    // The call may have arrived before the wait begins, as the client has already sent its
    // request; the predicate is checked first, so that notification is not lost.
    if (!arrived.wait_until(held, deadline(), [this] { return !handedOver.empty(); })) {
        ADD_FAILURE() << "the server did not hand the call over";
        return opened;
    }
    opened.call = handedOver.front();
    handedOver.pop_front();
    return opened;
}

InProcessSila::Client::Client(grpc::GenericStub& stub) {
    stream = stub.PrepareCall(&context, servedPath, &queue);
    stream->StartCall(this);
    EXPECT_TRUE(await()) << "the call did not start";
    fw::CommandExecutionUUID request;
    request.set_value("00000000-0000-4000-8000-000000000000");
    grpc::Slice bytes(request.SerializeAsString());
    const grpc::ByteBuffer buffer(&bytes, 1);
    stream->Write(buffer, this);
    EXPECT_TRUE(await()) << "the request was not written";
    stream->WritesDone(this);
    EXPECT_TRUE(await());
}

InProcessSila::Client::~Client() {
    // gRPC wants a started call finished and its queue shut down and drained before either is
    // destroyed. Cancelling first keeps finish() from waiting on a stream that is still open.
    if (!finished) {
        context.TryCancel();
        (void)finish();
    }
    queue.Shutdown();
    void* tag = nullptr;
    bool ok = false;
    while (queue.Next(&tag, &ok)) {
    }
}

// False is also the normal outcome of a read at the end of the stream; only a time-out is a test
// failure. Even then the operation must be collected before returning, because it writes into a
// local of read() or finish().
bool InProcessSila::Client::await() {
    void* tag = nullptr;
    bool ok = false;
    if (queue.AsyncNext(&tag, &ok, deadline()) == grpc::CompletionQueue::GOT_EVENT) return ok;
    ADD_FAILURE() << "the call's operation did not come back";
    // Give up on the call; its operation still comes back, cancelled.
    context.TryCancel();
    (void)queue.Next(&tag, &ok);
    return false;
}

bool InProcessSila::Client::read(google::protobuf::Message& into) {
    grpc::ByteBuffer buffer;
    stream->Read(&buffer, this);
    if (!await()) return false;
    grpc::Slice bytes;
    EXPECT_TRUE(buffer.TrySingleSlice(&bytes).ok() || buffer.DumpToSingleSlice(&bytes).ok());
    EXPECT_TRUE(into.ParseFromArray(bytes.begin(), static_cast<int>(bytes.size())));
    return true;
}

grpc::Status InProcessSila::Client::finish() {
    grpc::Status status;
    stream->Finish(&status, this);
    // Set before waiting, so that the destructor does not finish the call a second time even if
    // this wait times out.
    finished = true;
    (void)await();
    return status;
}
