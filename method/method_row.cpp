/*
 * Clears a field before copying, so rows with equal text compare equal.
 */
#include "method/method_row.h"

#include <algorithm>

void setField(MethodField& field, std::string_view text) {
    field.fill('\0');
    const auto kept = std::min(text.size(), field.size() - 1);
    std::copy_n(text.data(), kept, field.data());
}
