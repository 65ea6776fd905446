// Any method file: rows stay NUL-terminated within their 20 bytes and the
// count within the table. Each input starts from an empty table.
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "method/method_file.h"
#include "method/method_table.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    methodTable.rows = {};
    methodTable.stepCount = 0;
    const int rows = readMethodText(std::string_view(reinterpret_cast<const char*>(data), size));
    if (rows < 0 || rows > methodRowCount) std::abort();
    for (const MethodRow& row : methodTable.rows)
        for (const auto* field : {&row.action, &row.amount, &row.rate, &row.wait, &row.event})
            if (std::memchr(field->data(), '\0', field->size()) == nullptr) std::abort();
    return 0;
}
