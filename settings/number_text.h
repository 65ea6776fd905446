// Numbers as they stand in files and command lines: "." as the decimal
// separator whatever locale the toolkit has switched on, atof/atol rules for
// reading (leading blanks skipped, the longest valid prefix, 0 when none).
#pragma once

#include <cstddef>
#include <span>

// atof rules in the C locale.
double parseDouble(const char* text);
// The same, with the count of characters the number took (0 when none).
double parseDouble(const char* text, std::size_t& used);
// atol rules in the C locale, held within the range of int.
int parseInt(const char* text);

// The nearest single-precision value, widened back; beyond the range of
// single precision the result is an infinity, as the hardware rounds.
double roundToSingle(double value);

// printf "%.<decimals>f" in the C locale, cut to fit out (always terminated).
// Returns the number of characters stored.
int formatFixed(std::span<char> out, double value, int decimals);
