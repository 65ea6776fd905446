// Any method file: rows stay NUL-terminated within their 20 bytes and the
// count within the table.
#include <cstdlib>
#include <cstring>

#include "fuzz_file.h"
#include "method/method_file.h"
#include "method/method_table.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::string path = fuzzFolder() + "/fuzz.pmf";
    if (!writeFuzzFile(path, data, size)) return 0;
    const int rows = readMethodFile(path.c_str());
    if (rows < 0 || rows > 99) std::abort();
    for (const MethodRow& row : methodTable.rows)
        for (const auto* field : {&row.action, &row.amount, &row.rate, &row.wait, &row.event})
            if (std::memchr(field->data(), '\0', field->size()) == nullptr) std::abort();
    return 0;
}
