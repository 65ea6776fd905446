// Any method file: rows stay NUL-terminated within their 20 bytes and the
// count within the table; what was read, written and read again gives the
// same table and the same file. Each input starts from an empty table.
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "method/method_file.h"
#include "method/method_table.h"

namespace {

int readFresh(std::string_view text) {
    methodTable.rows = {};
    methodTable.stepCount = 0;
    return readMethodText(text);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const int rows = readFresh(std::string_view(reinterpret_cast<const char*>(data), size));
    if (rows < 0 || rows > methodRowCount) std::abort();
    for (const MethodRow& row : methodTable.rows)
        for (const auto* field : {&row.action, &row.amount, &row.rate, &row.wait, &row.event})
            if (std::memchr(field->data(), '\0', field->size()) == nullptr) std::abort();
    if (rows == 0) return 0;

    const auto read = methodTable.rows;
    const std::string written = methodFileText(rows);
    if (readFresh(written) != rows) std::abort();
    for (int r = 0; r < rows; ++r) {
        const MethodRow& first = read[static_cast<std::size_t>(r)];
        const MethodRow& again = methodTable.rows[static_cast<std::size_t>(r)];
        if (first.action != again.action || first.amount != again.amount || first.rate != again.rate ||
            first.wait != again.wait || first.event != again.event)
            std::abort();
    }
    if (methodFileText(rows) != written) std::abort();
    return 0;
}
