/*
 * Reads a number from an operator's text, accepting a decimal comma, and notes whether the text
 * was anything but one plain number. The field reader hands its text to readTypedNumber, which
 * works on a bounded copy so that the comma can be overwritten. The resulting plain mark decides
 * whether showReadAs writes its line or clears it.
 */
#include "windows/typed_number.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "settings/number_text.h"

namespace {

// Longer than any field takes.
constexpr std::size_t textSize = 64;

bool blank(char c) { return c == ' ' || c == '\t'; }

} // namespace

std::size_t decimalCommaToPoint(std::span<char> text) {
    const std::string_view held(text.data(), strnlen(text.data(), text.size()));
    const std::size_t comma = held.find(',');
    // "1,234.5" becomes "1.234.5", of which 1.234 is read; "1.234,5" has its point first and stays
    // as it is.
    if (comma == std::string_view::npos || held.substr(0, comma).find('.') != std::string_view::npos)
        return std::string_view::npos;
    text[comma] = '.';
    return comma;
}

TypedNumber readTypedNumber(std::string_view text) {
    std::array<char, textSize> copy{};
    const std::size_t length = std::min(text.size(), copy.size() - 1);
    std::memcpy(copy.data(), text.data(), length);
    const std::string_view kept(copy.data(), length);
    const std::size_t start = std::min(kept.find_first_not_of(" \t"), length);
    // Empty or blank text gives 0 and counts as plain, so no "read as" line appears.
    if (start == length) return {};
    const std::size_t comma = decimalCommaToPoint(copy);
    std::size_t used = 0;
    const double value = parseDouble(copy.data(), used);
    std::size_t end = used;
    while (end < length && blank(copy[end])) ++end;
    // Without a replaced comma this is npos, which is never below `used`. A comma after the number
    // does not count as read.
    const bool commaRead = comma < used;
    return {value, used > start && end == length && !commaRead};
}

TypedNumber readTypedField(ui::Handle field, int readSize) {
    std::array<char, textSize> text{};
    ui::getWindowText(field, text.data(), std::min(readSize, static_cast<int>(text.size())));
    return readTypedNumber(text.data());
}

void showReadAs(ui::Handle line, const TypedNumber& typed, double value, std::string_view unit) {
    std::array<char, textSize + 32> text{};
    if (!typed.plain) {
        std::array<char, textSize> number{};
        formatFixed(number, value, 4);
        // Up to four decimals, without trailing zeros: "10", "1.5".
        char* last = number.data() + std::strlen(number.data());
        // "10.0000" loses its zeros and then its point. A text without a point is skipped, since
        // its zeros would be part of the number.
        if (std::strchr(number.data(), '.') != nullptr) {
            while (last[-1] == '0') *--last = '\0';
            if (last[-1] == '.') *--last = '\0';
        }
        std::snprintf(text.data(), text.size(), "read as %s %.*s", number.data(), static_cast<int>(unit.size()),
                      unit.data());
    }
    ui::setWindowText(line, text.data());
}
