/*
 * Resolves handler registrations against the generated protobuf descriptors and finds the handlers
 * again by wire path. A registration that fits no method makes no entry; it leaves a line in
 * mistakes instead. problems() returns those lines together with the methods that have no handler,
 * so a mismatch in either direction shows in one list. The pointer from find() belongs to the
 * table and lasts as long as its entry is not replaced.
 */
#include "sila/method_table.h"

#include "sila/feature_definitions.h"

namespace sila {

bool MethodTable::parse(const grpc::ByteBuffer& bytes, google::protobuf::Message& into) {
    grpc::Slice whole;
    // A buffer held in one slice is read without a copy; one in several slices is joined first. If
    // both fail, handle() ends the call with INVALID_ARGUMENT, as it does for bytes that do not
    // parse.
    if (!bytes.TrySingleSlice(&whole).ok() && !bytes.DumpToSingleSlice(&whole).ok()) return false;
    return into.ParseFromArray(whole.begin(), static_cast<int>(whole.size()));
}

std::string MethodTable::pathOf(const google::protobuf::FileDescriptor* file,
                                const google::protobuf::Descriptor* request, std::string_view method) {
    if (file->service_count() == 1) {
        const google::protobuf::ServiceDescriptor* service = file->service(0);
        const google::protobuf::MethodDescriptor* found = service->FindMethodByName(std::string(method));
        // The name alone is not enough: the input type must match too. Descriptors are unique
        // within their pool, so comparing the pointers compares the types.
        if (found != nullptr && found->input_type() == request)
            return "/" + service->full_name() + "/" + std::string(method);
    }
    mistakes.push_back("no method " + std::string(method) + " taking " + request->full_name());
    return {};
}

std::string MethodTable::featureOf(const google::protobuf::FileDescriptor* wire) {
    for (const FeatureDefinition& feature : featureDefinitions())
        if (feature.protoFile == wire->name()) return std::string(feature.qualifiedIdentifier);
    return {};
}

const MethodHandler* MethodTable::find(std::string_view path) const {
    const auto found = methods.find(path);
    return found == methods.end() ? nullptr : found->second.get();
}

std::vector<std::string> MethodTable::problems() const {
    std::vector<std::string> out = mistakes;
    const google::protobuf::DescriptorPool* pool = google::protobuf::DescriptorPool::generated_pool();
    for (const FeatureDefinition& feature : featureDefinitions()) {
        const google::protobuf::FileDescriptor* file = pool->FindFileByName(std::string(feature.protoFile));
        if (file == nullptr || file->service_count() != 1) {
            out.push_back("no wire for " + std::string(feature.qualifiedIdentifier));
            continue;
        }
        const google::protobuf::ServiceDescriptor* service = file->service(0);
        for (int i = 0; i < service->method_count(); ++i) {
            const std::string path = "/" + service->full_name() + "/" + service->method(i)->name();
            if (!methods.contains(path)) out.push_back("no handler for " + path);
        }
    }
    return out;
}

} // namespace sila
