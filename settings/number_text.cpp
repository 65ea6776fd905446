#include "settings/number_text.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <locale.h>

namespace {

// Created before main, so no conversion ever allocates on the communication thread.
const locale_t cLocale = newlocale(LC_ALL_MASK, "C", nullptr);

} // namespace

double parseDouble(const char* text) { return strtod_l(text, nullptr, cLocale); }

double parseDouble(const char* text, std::size_t& used) {
    char* end = nullptr;
    const double value = strtod_l(text, &end, cLocale);
    used = static_cast<std::size_t>(end - text);
    return value;
}

int parseInt(const char* text) {
    const long value = strtol_l(text, nullptr, 10, cLocale);
    return static_cast<int>(std::clamp<long>(value, INT_MIN, INT_MAX));
}

double roundToSingle(double value) {
    // Half a unit in the last place above the largest float: from there on
    // the value rounds to infinity.
    constexpr double overflowAt = static_cast<double>(FLT_MAX) + 0x1p103;
    const double magnitude = std::fabs(value);
    if (magnitude >= overflowAt) return std::copysign(HUGE_VAL, value);
    if (magnitude > static_cast<double>(FLT_MAX)) return std::copysign(static_cast<double>(FLT_MAX), value);
    return static_cast<double>(static_cast<float>(value));
}

int formatFixed(std::span<char> out, double value, int decimals) {
    if (out.empty()) return 0;
    // Wide enough for the largest double in fixed notation with its decimals.
    std::array<char, 400> text{};
    const auto result = std::to_chars(text.data(), text.data() + text.size(), value,
                                      std::chars_format::fixed, decimals);
    const auto length = result.ec == std::errc{} ? result.ptr - text.data() : 0;
    const auto kept = std::min<std::ptrdiff_t>(length, static_cast<std::ptrdiff_t>(out.size() - 1));
    std::memcpy(out.data(), text.data(), static_cast<std::size_t>(kept));
    out[static_cast<std::size_t>(kept)] = '\0';
    return static_cast<int>(kept);
}
