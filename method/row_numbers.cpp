/*
 * Checks the text of a method row's numbers before the more lenient decoding is trusted with them.
 * The row's kind decides how its amount and rate are read; decimalSyntax then judges the form of
 * each text, and the first problem found becomes a sentence for the user. An empty result means
 * that no problem was found.
 */
#include "method/row_numbers.h"

#include <cmath>
#include <string_view>

#include "method/method_table.h"
#include "method/step_record.h"
#include "settings/number_text.h"

namespace {

constexpr bool isBlank(char c) {
    return c == ' ' || c == '\t';
}
constexpr bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

constexpr std::string_view trimmed(std::string_view text) {
    while (!text.empty() && isBlank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && isBlank(text.back()))
        text.remove_suffix(1);
    return text;
}

// The digits at the front of text, taken off it.
constexpr std::size_t takeDigits(std::string_view& text) {
    std::size_t count = 0;
    while (count < text.size() && isDigit(text[count]))
        ++count;
    text.remove_prefix(count);
    return count;
}

// A decimal number as files write it: sign, digits with an optional point
// and fraction, optional exponent. No hexadecimal, infinity or NaN, which
// the decoding would also take.
struct DecimalSyntax {
    bool valid = false;
    bool whole = false; // no exponent, and any fraction is zeros only
};

// Consumes the text from the front: sign, digits, fraction, exponent. Whatever is left at the end
// makes it invalid, so "1,5" fails with ",5" left over.
constexpr DecimalSyntax decimalSyntax(std::string_view text) {
    text = trimmed(text);
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) text.remove_prefix(1);
    std::size_t digits = takeDigits(text);
    bool whole = true;
    if (!text.empty() && text.front() == '.') {
        text.remove_prefix(1);
        const std::string_view fraction = text;
        const std::size_t fractionDigits = takeDigits(text);
        // Digits on both sides of the point count together, so "5." and ".5" pass while "." does
        // not.
        digits += fractionDigits;
        // An empty fraction also counts as zeros only: "2." and "2.00" are whole, "2.9" is not.
        whole = fraction.substr(0, fractionDigits).find_first_not_of('0') == std::string_view::npos;
    }
    if (digits == 0) return {};
    if (!text.empty() && (text.front() == 'e' || text.front() == 'E')) {
        text.remove_prefix(1);
        if (!text.empty() && (text.front() == '+' || text.front() == '-')) text.remove_prefix(1);
        if (takeDigits(text) == 0) return {};
        // "1e3" is refused as whole although its value is, because a reader of leading digits
        // would stop at 1.
        whole = false;
    }
    // whole can be true while valid is false, so a caller has to test both.
    return {text.empty(), whole};
}

static_assert(decimalSyntax(" 1.5 ").valid && !decimalSyntax("1.5").whole &&
              decimalSyntax("-2.00").whole);
static_assert(!decimalSyntax("1,5").valid && !decimalSyntax("0x10").valid &&
              !decimalSyntax("inf").valid);
static_assert(!decimalSyntax(".").valid && !decimalSyntax("1e").valid &&
              decimalSyntax(".5e-3").valid);

std::string quoted(std::string_view name, std::string_view text) {
    return std::string(name) + " '" + std::string(text) + "'";
}

// A comma where the point belongs: the likeliest slip in a locale that writes one.
bool commaForPoint(std::string_view text) {
    std::string withPoint(text);
    const auto comma = withPoint.find(',');
    if (comma == std::string::npos) return false;
    // Only the first comma is replaced: "1,5" earns the hint, "1,234,5" does not.
    withPoint[comma] = '.';
    return decimalSyntax(withPoint).valid;
}

std::string decimalProblem(std::string_view name, const MethodField& field) {
    const std::string_view text = fieldText(field);
    if (decimalSyntax(text).valid) {
        // Correct syntax can still exceed the range of a double, as "1e999" does.
        if (!std::isfinite(parseDouble(field.data()))) return quoted(name, text) + " is too large";
        return {};
    }
    return quoted(name, text) + " is not a number" +
           (commaForPoint(text) ? ": use a decimal point" : "");
}

std::string wholeProblem(std::string_view name, std::string_view what, const MethodField& field) {
    const std::string_view text = fieldText(field);
    const DecimalSyntax syntax = decimalSyntax(text);
    if (syntax.valid && syntax.whole) return {};
    return quoted(name, text) + " is not a whole number" + std::string(what);
}

} // namespace

std::string rowNumberProblem(const MethodRow& row) {
    // Any kind that is not a valve, None included, has its amount and rate checked as decimals.
    const StepKind kind = decodeMethodRow(row).kind;
    std::string problem;
    if (kind == StepKind::MultiValve || kind == StepKind::TwoPosValve) {
        problem = wholeProblem("valve position", "", row.amount);
    } else {
        problem = decimalProblem("volume", row.amount);
        if (problem.empty()) problem = decimalProblem("rate", row.rate);
    }
    // The wait is looked at last, and only when the earlier fields passed, so one problem is
    // reported at a time.
    if (problem.empty()) problem = wholeProblem("wait", " of seconds", row.wait);
    return problem;
}
