// The methods the server serves, by path, each with its typed handler and the
// check that admits a call (metadata rules, the lock). The path and the
// request type come from the generated descriptors, so a handler cannot be
// registered for a method that the feature definition does not have.
#pragma once

#include <functional>
#include <google/protobuf/descriptor.h>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "command/caller.h"
#include "sila/call.h"
#include "sila/sila_error.h"

namespace sila {

// OK to go on, or the error that refuses the call.
using Admission = std::function<grpc::Status(const Call& call)>;
// Asked first for every call, with the fully qualified identifier of the
// call's feature (the access token's check).
using Gate = std::function<grpc::Status(const Call& call, std::string_view feature)>;

class MethodTable {
public:
    template <class Request>
    using Handler = std::function<void(const CallPointer& call, const Request& request)>;

    // The method of the feature whose wire defines `Request` as its input.
    template <class Request>
    void add(std::string_view method, Admission admit, Handler<Request> handler) {
        addTo<Request>(Request::descriptor()->file(), method, std::move(admit), std::move(handler));
    }
    // The method of the feature of `wire` (its .proto), taking a message of
    // the framework (an observable command's Info, Intermediate and Result).
    template <class Request>
    void addTo(const google::protobuf::FileDescriptor* wire, std::string_view method, Admission admit,
               Handler<Request> handler) {
        const std::string path = pathOf(wire, Request::descriptor(), method);
        if (path.empty()) return;
        methods[path] = std::make_unique<Typed<Request>>(&gate, featureOf(wire), std::move(admit), std::move(handler));
    }
    // Set before the server serves.
    void setGate(Gate check) { gate = std::move(check); }

    [[nodiscard]] const MethodHandler* find(std::string_view path) const;
    // What is wrong with the table: methods of the served features that have
    // no handler, handlers that fit no method. Empty when it is whole.
    [[nodiscard]] std::vector<std::string> problems() const;

private:
    template <class Request>
    class Typed final : public MethodHandler {
    public:
        Typed(const Gate* g, std::string f, Admission a, Handler<Request> h)
            : gate(g), feature(std::move(f)), admit(std::move(a)), handler(std::move(h)) {}
        void handle(const CallPointer& call, const grpc::ByteBuffer& bytes) const override {
            if (*gate) {
                if (grpc::Status refusal = (*gate)(*call, feature); !refusal.ok()) {
                    call->end(refusal);
                    return;
                }
            }
            if (admit) {
                if (grpc::Status refusal = admit(*call); !refusal.ok()) {
                    call->end(refusal);
                    return;
                }
            }
            Request request;
            if (!parse(bytes, request)) {
                call->end({grpc::StatusCode::INVALID_ARGUMENT, "the request is no message of its type"});
                return;
            }
            // The commands the handler gives are the caller's (command/caller.h).
            const cmd::CallerScope caller({cmd::Origin::Sila, call->userName(), call->peer()});
            handler(call, request);
        }

    private:
        const Gate* gate;
        std::string feature;
        Admission admit;
        Handler<Request> handler;
    };

    static bool parse(const grpc::ByteBuffer& bytes, google::protobuf::Message& into);
    // The fully qualified identifier of the feature whose wire is `wire`.
    static std::string featureOf(const google::protobuf::FileDescriptor* wire);
    // "/package.Service/Method" when `method` of the service of `wire` takes
    // `request`; empty (and a problem noted) otherwise.
    std::string pathOf(const google::protobuf::FileDescriptor* wire, const google::protobuf::Descriptor* request,
                       std::string_view method);

    Gate gate;
    std::map<std::string, std::unique_ptr<MethodHandler>, std::less<>> methods;
    std::vector<std::string> mistakes;
};

} // namespace sila
