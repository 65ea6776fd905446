// Method files (*.pmf): a header line, then one line per row with the five
// fields separated by "|".
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

struct MethodTable;

inline constexpr std::string_view methodFileHeader = ";...PX pump method file...Do not edit!...";

// A title holds 80 characters of UTF-8, of up to four bytes each.
inline constexpr std::size_t methodTitleChars = 80;
using MethodFileTitle = std::array<char, 4 * methodTitleChars + 1>;

// Reads rows into the table from row 0 on and returns how many; 0 when the
// file cannot be opened, is no regular file or too large to be a method file,
// or a row line is malformed (fewer than five fields, an empty field, a field
// over 19 characters, more than 99 rows, a number that is not one: see
// row_numbers.h). stepCount is left to the caller.
int readMethodFile(MethodTable& table, const char* path);

// The same on the text of a file.
int readMethodText(MethodTable& table, std::string_view text);

// Why readMethodFile reads no rows from path, for a person: "No such file or
// directory", "line 3: a field is empty", "no steps"; empty when it reads some.
// Leaves the table's rows as readMethodFile does.
std::string methodFileProblem(MethodTable& table, const char* path);
// The same for readMethodText.
std::string methodTextProblem(MethodTable& table, std::string_view text);

// Writes rows 0 .. rowCount-1 and returns 1, or 0 when the file could not be
// written completely (the old file, if any, is then left as it was).
int writeMethodFile(const MethodTable& table, const char* path, int rowCount);
// The text writeMethodFile writes: the header, then the first rowCount rows.
std::string methodFileText(const MethodTable& table, int rowCount);

// The file a Save as writes: the chosen name cut at its first "." with ".pmf"
// appended, in the chosen folder. False, with out untouched, when the result
// would not fit.
bool methodFilePathFor(std::string_view chosenPath, std::array<char, 161>& out);

// The file name part of a path, cut after its 80th character.
void methodFileTitleFor(std::string_view path, MethodFileTitle& out);
// The characters of UTF-8 text: its bytes that do not continue a character.
[[nodiscard]] std::size_t utf8Characters(std::string_view text);
// Whether a caller's name for a method can title it and its run record: a
// file name of 1 to 80 characters, never a path (no / or \\, not beginning
// with a dot), without control characters.
[[nodiscard]] bool isMethodTitle(std::string_view name);
