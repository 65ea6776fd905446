// One row of a method as text: five short fields, exactly as a method file
// holds them.
#pragma once

#include <array>
#include <string_view>

inline constexpr int methodRowCount = 99;
inline constexpr int lastMethodRow = methodRowCount - 1;
inline constexpr int methodFieldSize = 20; // 19 characters and the terminator

using MethodField = std::array<char, methodFieldSize>;

struct MethodRow {
    MethodField action{};
    MethodField amount{};
    MethodField rate{};
    MethodField wait{};
    MethodField event{};

    bool operator==(const MethodRow&) const = default;
};

// Stores text into a field, cut to 19 characters; the rest of the field is zeroed.
void setField(MethodField& field, std::string_view text);
inline std::string_view fieldText(const MethodField& field) { return field.data(); }
