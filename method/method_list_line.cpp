/*
 * Lays one method row's text into a blank line of fixed width, from left to right. The first three
 * letters of the action decide how amount and rate appear: as a valve's position and direction, or
 * as right-aligned figures. Columns never shift, so a long text loses whatever the next one is
 * written over.
 */
#include "method/method_list_line.h"

#include <cctype>
#include <cstdio>
#include <string_view>

#include "method/method_table.h"

namespace {

// Writes `text` and one blank from `column` on; a later text overwrites an
// earlier one where they meet, and nothing passes the end of the line.
void put(MethodListLine& line, int column, std::string_view text) {
    for (char c : text) {
        if (column >= 0 && column < methodListLineLength) line[static_cast<std::size_t>(column)] = c;
        ++column;
    }
    if (column >= 0 && column < methodListLineLength) line[static_cast<std::size_t>(column)] = ' ';
}

// Right-aligned so that the last character is in column `lastColumn`.
void putEndingAt(MethodListLine& line, int lastColumn, std::string_view text) {
    // Four characters ending at column 23 start at column 20; the blank from put falls on column
    // 24.
    put(line, lastColumn + 1 - static_cast<int>(text.size()), text);
}

// Only text is folded to lower case, so prefix must be given in lower case.
bool startsWithNoCase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i]) return false;
    return true;
}

char first(std::string_view text) { return text.empty() ? '\0' : text[0]; }
char second(std::string_view text) { return text.size() < 2 ? '\0' : text[1]; }

} // namespace

MethodListLine formatMethodRow(const MethodTable& table, int r) {
    MethodListLine line{};
    line.fill(' ');
    line[methodListLineLength] = '\0';
    // A row outside the table gives a blank, terminated line.
    if (r < 0 || r > lastMethodRow) return line;

    const MethodRow& row = table.rows[static_cast<std::size_t>(r)];
    const std::string_view action = fieldText(row.action);
    const std::string_view amount = fieldText(row.amount);
    const std::string_view rate = fieldText(row.rate);
    const std::string_view wait = fieldText(row.wait);
    const std::string_view event = fieldText(row.event);

    std::array<char, 4> number{};
    std::snprintf(number.data(), number.size(), "%2d", r + 1);
    put(line, 0, number.data());
    put(line, 5, action);

    if (startsWithNoCase(action, "mul")) {
        // An empty amount yields NUL, not '0', so the label still appears with nothing after it.
        if (first(amount) != '0') {
            put(line, 19, "pos.=");
            put(line, 25, amount);
        }
        if (!rate.empty()) {
            put(line, 32, "dir.=");
            // The second letter decides: W in "CW", C in "CCW"; a single letter reads Short.
            put(line, 38, second(rate) == 'W' ? "CW" : second(rate) == 'C' ? "CCW" : "Short");
        }
    } else if (startsWithNoCase(action, "2 p")) {
        if (first(amount) != '0') {
            put(line, 19, "pos.=");
            put(line, 25, first(amount) == '1' ? "A" : "B");
        }
    } else {
        putEndingAt(line, 23, amount);
        putEndingAt(line, 38, rate);
    }
    if (first(wait) != '0') putEndingAt(line, 53, wait);
    // Only the first letter counts; an empty event leaves the column blank.
    const char e = first(event);
    if (e == 't' || e == 'T' || e == 'y' || e == 'Y') put(line, 65, "Yes");
    return line;
}
