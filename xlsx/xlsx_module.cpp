// The .xlsx writer of the module libdosel-xlsx.so (record/xlsx_module.h).
#include "record/xlsx_module.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <unistd.h>
#include <xlsxwriter.h>

// The program's own, as the module is loaded into it.
#include "settings/number_text.h"

namespace {

// Accepts a text only if the number takes up all of it: "12.5" gives 12.5, while "12.5 mL" and an
// empty text give nothing.
std::optional<double> wholeNumber(const std::string& text) {
    std::size_t used = 0;
    const double value = parseDouble(text.c_str(), used);
    if (used == 0 || used != text.size()) return std::nullopt;
    return value;
}

std::optional<lxw_datetime> isoLocalTime(const std::string& text) {
    lxw_datetime time{};
    double seconds = 0.0;
    int used = 0;
    // %n counts as no conversion and is set only once the colon after the minutes has matched. A
    // text that stops at the minutes therefore fills all five fields but leaves `used` at 0 and is
    // refused.
    if (std::sscanf(text.c_str(), "%4d-%2d-%2dT%2d:%2d:%n", &time.year, &time.month, &time.day, &time.hour,
                    &time.min, &used) != 5 || used == 0)
        return std::nullopt;
    std::size_t secondsUsed = 0;
    // The seconds go through parseDouble to keep their fraction, whatever decimal sign the process
    // locale has. Text after them is ignored.
    seconds = parseDouble(text.c_str() + used, secondsUsed);
    if (secondsUsed == 0) return std::nullopt;
    time.sec = seconds;
    return time;
}

// Wide enough for the longest cell of each column, within reason.
void setWidths(lxw_worksheet* sheet, const XlsxSheet& table) {
    for (std::size_t c = 0; c < table.columns.size(); ++c) {
        // 23 is the length of a time as the cell format shows it, milliseconds included. Other
        // columns start from their heading, which is not held to the limit of 60 that cells have.
        // `kinds` needs an entry for each column.
        std::size_t widest = table.kinds[c] == XlsxColumn::Time ? 23 : table.columns[c].size();
        for (const auto& row : table.rows)
            if (c < row.size()) widest = std::max(widest, std::min<std::size_t>(row[c].size(), 60));
        worksheet_set_column(sheet, static_cast<lxw_col_t>(c), static_cast<lxw_col_t>(c),
                             static_cast<double>(widest) + 1.0, nullptr);
    }
}

// Builds the workbook under a ".part" name and renames it when complete, so a failure leaves a
// file already at `path` untouched. On failure `why` tells the step that failed; on success it is
// not changed.
bool writeWorkbook(const std::string& path, const std::vector<XlsxSheet>& sheets, std::string& why) {
    const std::string part = path + ".part";
    lxw_workbook* book = workbook_new(part.c_str());
    if (book == nullptr) {
        why = "cannot create " + part;
        return false;
    }
    lxw_format* timeFormat = workbook_add_format(book);
    format_set_num_format(timeFormat, "yyyy-mm-dd hh:mm:ss.000");
    lxw_format* headFormat = workbook_add_format(book);
    format_set_bold(headFormat);
    for (const XlsxSheet& table : sheets) {
        lxw_worksheet* sheet = workbook_add_worksheet(book, table.name.c_str());
        for (std::size_t c = 0; c < table.columns.size(); ++c)
            worksheet_write_string(sheet, 0, static_cast<lxw_col_t>(c), table.columns[c].c_str(), headFormat);
        worksheet_freeze_panes(sheet, 1, 0);
        setWidths(sheet, table);
        // Row 0 holds the headings, so the data starts at 1.
        lxw_row_t r = 1;
        for (const auto& row : table.rows) {
            // Cells beyond the last known column kind are left out.
            for (std::size_t c = 0; c < row.size() && c < table.kinds.size(); ++c) {
                const std::string& cell = row[c];
                // Skipping an empty cell does not shift the rest, as each cell is placed by its
                // own index.
                if (cell.empty()) continue;
                const auto column = static_cast<lxw_col_t>(c);
                const std::optional<double> number =
                    table.kinds[c] == XlsxColumn::Number ? wholeNumber(cell) : std::nullopt;
                std::optional<lxw_datetime> time =
                    table.kinds[c] == XlsxColumn::Time ? isoLocalTime(cell) : std::nullopt;
                // A cell that does not parse as its column's kind is kept as text rather than
                // lost.
                if (number) worksheet_write_number(sheet, r, column, *number, nullptr);
                else if (time) worksheet_write_datetime(sheet, r, column, &*time, timeFormat);
                else worksheet_write_string(sheet, r, column, cell.c_str(), nullptr);
            }
            ++r;
        }
    }
    // Closing is what writes the file, and it frees the workbook even when it fails, so `book`
    // must not be used after this.
    const lxw_error closed = workbook_close(book);
    if (closed != LXW_NO_ERROR) {
        why = "writing " + part + " failed: " + lxw_strerror(closed);
        ::unlink(part.c_str());
        return false;
    }
    // The rename comes after the close, when the file is complete, and replaces an older file of
    // that name in one step.
    if (std::rename(part.c_str(), path.c_str()) != 0) {
        why = "cannot replace " + path + ": " + std::strerror(errno);
        ::unlink(part.c_str());
        return false;
    }
    return true;
}

} // namespace

// C linkage keeps the name unmangled, so it can be looked up in the loaded library. The table is
// static and belongs to the module: the pointer holds only while the library stays loaded, and the
// caller must not free it.
extern "C" const DoselXlsxModule* dosel_xlsx_module() {
    static const DoselXlsxModule module{doselXlsxModuleVersion, writeWorkbook};
    return &module;
}
