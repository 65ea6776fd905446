// A SiLA 2 server of one streaming method on gRPC's in-process transport, no
// socket in between: each call a test opens hands the test both ends, the
// server's Call as the features get it and a client that reads what it sends.
#pragma once

#include <condition_variable>
#include <deque>
#include <google/protobuf/message.h>
#include <grpcpp/generic/generic_stub.h>
#include <grpcpp/grpcpp.h>
#include <memory>
#include <mutex>
#include <optional>

#include "sila/call.h"
#include "sila/method_table.h"

class InProcessSila {
public:
    // A client's end of one call, read from the test's thread (or any one thread).
    class Client {
    public:
        Client(const Client&) = delete;
        Client& operator=(const Client&) = delete;
        ~Client();
        // The next value, parsed into `into`; false once the stream has ended
        // (or nothing came within a generous limit, which fails the test).
        bool read(google::protobuf::Message& into);
        // How the call ended, once read() said it has.
        grpc::Status finish();
        // The client gives up on the call, as one that goes away does.
        void cancel() { context.TryCancel(); }

    private:
        friend class InProcessSila;
        explicit Client(grpc::GenericStub& stub);
        // Waits for the one operation in flight; its outcome.
        bool await();
        grpc::ClientContext context;
        grpc::CompletionQueue queue;
        std::unique_ptr<grpc::GenericClientAsyncReaderWriter> stream;
        bool finished = false;
    };

    struct Opened {
        std::unique_ptr<Client> client;
        sila::CallPointer call;
    };

    InProcessSila();
    ~InProcessSila();
    InProcessSila(const InProcessSila&) = delete;
    InProcessSila& operator=(const InProcessSila&) = delete;

    // A new call, once the server has read its request and handed it over.
    Opened open();

private:
    sila::MethodTable table;
    sila::SilaService service{table};
    std::unique_ptr<grpc::Server> server;
    std::unique_ptr<grpc::GenericStub> stub;
    std::mutex lock;
    std::condition_variable arrived;
    std::deque<sila::CallPointer> handedOver;
};
