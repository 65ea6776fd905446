// Any request of the network interface: a first line "METHOD PATH", then the
// body. Decoding never fails other than with a status and a reason, numbers
// that pass are finite and in range, and the text of a method to load goes
// through the method reader as the load call gives it.
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "core/core.h"
#include "method/method_file.h"
#include "method/method_table.h"
#include "net/api_request.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::size_t lineEnd = input.find('\n');
    const std::string_view head = input.substr(0, lineEnd);
    const std::string_view body = lineEnd == std::string_view::npos ? std::string_view{} : input.substr(lineEnd + 1);
    const std::size_t blank = head.find(' ');
    const std::string_view method = head.substr(0, blank);
    const std::string_view path = blank == std::string_view::npos ? std::string_view{} : head.substr(blank + 1);

    ApiRequest request;
    const ApiDecoding decoding = decodeApiRequest(method, path, body, request);
    if (decoding.status != 200) {
        if (decoding.error.empty()) std::abort();
        return 0;
    }
    if (!std::isfinite(request.flowUlPerMin) || request.flowUlPerMin < 0.0 || !std::isfinite(request.volumeUl) ||
        request.volumeUl < 0.0 || request.repetitions < 0)
        std::abort();
    if (request.call == ApiCall::Valve && (request.valvePosition < 1 || request.valvePosition > 16)) std::abort();
    if (request.call == ApiCall::LoadMethod) {
        if (request.methodName.empty() || request.methodName.find('/') != std::string::npos) std::abort();
        core.methodTable.rows = {};
        core.methodTable.stepCount = 0;
        const int rows = readMethodText(core.methodTable, request.methodText);
        if (rows < 0 || rows > methodRowCount) std::abort();
        for (const MethodRow& row : core.methodTable.rows)
            for (const auto* field : {&row.action, &row.amount, &row.rate, &row.wait, &row.event})
                if (std::memchr(field->data(), '\0', field->size()) == nullptr) std::abort();
    }
    return 0;
}
