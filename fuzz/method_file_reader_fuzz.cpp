// Any method file: rows stay NUL-terminated within their 20 bytes and the
// count within the table; what was read, written and read again gives the
// same table and the same file. Each input starts from an empty table.
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "core/core.h"
#include "method/method_file.h"
#include "method/method_table.h"

namespace {

int readFresh(std::string_view text) {
    core.methodTable.rows = {};
    core.methodTable.stepCount = 0;
    return readMethodText(core.methodTable, text);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const int rows = readFresh(std::string_view(reinterpret_cast<const char*>(data), size));
    if (rows < 0 || rows > methodRowCount) std::abort();
    for (const MethodRow& row : core.methodTable.rows)
        for (const auto* field : {&row.action, &row.amount, &row.rate, &row.wait, &row.event})
            if (std::memchr(field->data(), '\0', field->size()) == nullptr) std::abort();
    if (rows == 0) return 0;

    const auto read = core.methodTable.rows;
    const std::string written = methodFileText(core.methodTable, rows);
    if (readFresh(written) != rows) std::abort();
    for (int r = 0; r < rows; ++r) {
        const MethodRow& first = read[static_cast<std::size_t>(r)];
        const MethodRow& again = core.methodTable.rows[static_cast<std::size_t>(r)];
        if (first.action != again.action || first.amount != again.amount || first.rate != again.rate ||
            first.wait != again.wait || first.event != again.event)
            std::abort();
    }
    if (methodFileText(core.methodTable, rows) != written) std::abort();
    return 0;
}
