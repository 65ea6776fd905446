// One line of the Method window's step list, built from a row's text fields
// in fixed columns so that the lines line up under the column heads.
#pragma once

#include <array>

inline constexpr int methodListLineLength = 119;

// The line's characters and a terminating NUL.
struct MethodTable;

using MethodListLine = std::array<char, methodListLineLength + 1>;

// The list line of the table's row r (0..98): its number, action, amount, rate, wait and
// event in their columns, blank elsewhere, always 119 characters.
MethodListLine formatMethodRow(const MethodTable& table, int r);
