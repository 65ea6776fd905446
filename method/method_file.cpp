/*
 * Converts between method files and the method table, and derives file paths and titles from
 * names. Reading passes through readRows whether the caller wants the row count or the reason for
 * a refusal, so both answers follow the same rules. The rows go straight into the caller's table,
 * which may hold part of a refused file; the returned count or problem text tells whether to use
 * it. Writing builds the complete text first and then hands it to a file replacement.
 */
#include "method/method_file.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "method/method_table.h"
#include "method/row_numbers.h"
#include "settings/file_replace.h"
#include "settings/regular_file.h"
#include "settings/text_lines.h"


namespace {

// With two more bytes for CR LF, the file limit below comes to 3 * 100 * 182 = 54600 bytes.
constexpr std::size_t maxLineChars = 180;
constexpr int fieldCount = 5;
// The header and 99 rows at the longest line the reader keeps, three times
// over for comments and blank lines; anything longer is no method file.
constexpr std::size_t maxFileBytes = 3 * (1 + methodRowCount) * (maxLineChars + 2);

// The five fields of one row line; what is wrong with the line, or "".
std::string_view splitRowLine(std::string_view line, std::array<std::string_view, fieldCount>& fields) {
    // A NUL byte ends the line's text as far as the fields go.
    line = line.substr(0, line.find('\0'));
    // Each bar ends a field and is removed with it. The fifth field may end at the line's end
    // instead; when a further bar follows it, the text after that bar is not read.
    for (int f = 0; f < fieldCount; ++f) {
        const auto bar = line.find('|');
        if (bar == std::string_view::npos) {
            if (f != fieldCount - 1) return "a step needs five fields separated by \"|\"";
            fields[f] = line;
        } else {
            fields[f] = line.substr(0, bar);
            line.remove_prefix(bar + 1);
        }
        if (fields[f].empty()) return "a field is empty";
        if (fields[f].size() >= methodFieldSize) return "a field is longer than 19 characters";
    }
    return {};
}

// The number an editor shows for the line that starts at offset: CR LF, CR
// and LF each end one line, and blank lines count.
int lineNumberAt(std::string_view text, std::size_t offset) {
    int number = 1;
    // For "a\r\nb" and offset 3, the CR is passed over because an LF follows, the LF counts, and
    // the result is 2.
    for (std::size_t i = 0; i < offset; ++i) {
        if (text[i] == '\n' || (text[i] == '\r' && (i + 1 >= text.size() || text[i + 1] != '\n'))) ++number;
    }
    return number;
}

// Reads the rows into the table; their count, or 0 with the problem and the
// number of its line when a line is malformed or a number is not one.
int readRows(MethodTable& table, std::string_view text, std::string& problem, int& problemLine) {
    int rows = 0;
    problem = {};
    const bool wellFormed = forEachLine(text, maxLineChars, [&](std::string_view line) {
        const auto refuse = [&] {
            // `line` has to be a view into `text`, not a copy: the pointer difference is its
            // offset there.
            problemLine = lineNumberAt(text, static_cast<std::size_t>(line.data() - text.data()));
            return false;
        };
        if (line.front() == ';') return true;
        std::array<std::string_view, fieldCount> fields{};
        problem = splitRowLine(line, fields);
        // Tested before the table is indexed: with 99 rows stored, a further row line is refused
        // instead of written past the end. A malformed line keeps its own message.
        if (problem.empty() && rows >= methodRowCount) problem = "more than 99 steps";
        if (!problem.empty()) return refuse();
        MethodRow& row = table.rows[static_cast<std::size_t>(rows)];
        setField(row.action, fields[0]);
        setField(row.amount, fields[1]);
        setField(row.rate, fields[2]);
        setField(row.wait, fields[3]);
        setField(row.event, fields[4]);
        // The check works on the stored fields, so a refused row is already in the table but is
        // not counted.
        problem = rowNumberProblem(row);
        if (!problem.empty()) return refuse();
        ++rows;
        return true;
    });
    // A text of nothing but comment lines also gives 0, with `problem` left empty.
    return wellFormed ? rows : 0;
}

} // namespace

int readMethodText(MethodTable& table, std::string_view text) {
    std::string problem;
    int line = 0;
    return readRows(table, text, problem, line);
}

int readMethodFile(MethodTable& table, const char* path) {
    std::array<char, maxFileBytes> buffer{};
    // An unreadable file gives 0 just as a malformed one does; methodFileProblem tells the two
    // apart.
    const auto text = readRegularFile(path, buffer);
    return text ? readMethodText(table, *text) : 0;
}

std::string methodTextProblem(MethodTable& table, std::string_view text) {
    std::string problem;
    int line = 0;
    // This is a full read, so asking for the problem overwrites the table's rows as well.
    if (readRows(table, text, problem, line) > 0) return {};
    if (problem.empty()) return "no steps";
    return "line " + std::to_string(line) + ": " + problem;
}

std::string methodFileProblem(MethodTable& table, const char* path) {
    std::array<char, maxFileBytes> buffer{};
    const auto text = readRegularFile(path, buffer);
    if (!text) return whyNotRead(path, maxFileBytes, "too large for a method file");
    return methodTextProblem(table, *text);
}

std::string methodFileText(const MethodTable& table, int rowCount) {
    std::string text(methodFileHeader);
    text += "\r\n";
    // A negative count writes the header alone, and one above the table's size writes the full
    // table.
    const int rows = std::clamp(rowCount, 0, methodRowCount);
    for (int r = 0; r < rows; ++r) {
        const MethodRow& row = table.rows[static_cast<std::size_t>(r)];
        // Bars stand between fields and none follows the event, which is the form splitRowLine
        // takes apart.
        for (const auto* field : {&row.action, &row.amount, &row.rate, &row.wait})
            (text += fieldText(*field)) += "|";
        (text += fieldText(row.event)) += "\r\n";
    }
    return text;
}

int writeMethodFile(const MethodTable& table, const char* path, int rowCount) {
    FileReplacement file(path);
    file.write(methodFileText(table, rowCount));
    return file.commit() ? 1 : 0;
}

bool methodFilePathFor(std::string_view chosenPath, std::array<char, 161>& out) {
    const auto slash = chosenPath.rfind('/');
    const std::size_t nameStart = slash == std::string_view::npos ? 0 : slash + 1;
    // The search starts after the last slash, so a dot in a directory's name is ignored, and it
    // takes the first dot: "/a.b/run.v2.txt" becomes "/a.b/run.pmf". Without a dot the whole path
    // is the stem.
    const auto dot = chosenPath.find('.', nameStart);
    const std::string_view stem = chosenPath.substr(0, dot);
    constexpr std::string_view extension = ".pmf";
    // At most 160 characters fit, which keeps a place for the closing NUL. On refusal `out` is
    // unchanged.
    if (stem.size() + extension.size() >= out.size()) return false;
    out.fill('\0');
    std::copy(stem.begin(), stem.end(), out.begin());
    std::copy(extension.begin(), extension.end(), out.begin() + static_cast<std::ptrdiff_t>(stem.size()));
    return true;
}

std::size_t utf8Characters(std::string_view text) {
    // UTF-8 continuation bytes have the form 10xxxxxx and are left out: "µl" is three bytes and
    // counts as 2.
    return static_cast<std::size_t>(
        std::count_if(text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

bool isMethodTitle(std::string_view name) {
    // The empty test comes first because front() needs a character. In the last test the unsigned
    // cast lets UTF-8 bytes from 0x80 up pass where char is signed.
    return !name.empty() && utf8Characters(name) <= methodTitleChars && name.find_first_of("/\\") == std::string_view::npos &&
           name.front() != '.' &&
           std::none_of(name.begin(), name.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; });
}

void methodFileTitleFor(std::string_view path, MethodFileTitle& out) {
    const auto slash = path.rfind('/');
    std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    // Cut before the 81st character, never inside one.
    std::size_t characters = 0;
    for (std::size_t i = 0; i < name.size(); ++i) {
        if ((static_cast<unsigned char>(name[i]) & 0xC0) == 0x80) continue;
        // `i` is at the first byte of the character that is too many, so the cut falls between
        // characters: with 81 two-byte letters it is 160 and the first 80 remain.
        if (++characters > methodTitleChars) {
            name = name.substr(0, i);
            break;
        }
    }
    out.fill('\0');
    // One byte fewer than the array is copied at most, so the NULs filled in above end the title.
    std::copy_n(name.begin(), std::min(name.size(), out.size() - 1), out.begin());
}
