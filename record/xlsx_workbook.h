// Tables written as an .xlsx workbook (libxlsxwriter), one sheet each, so any
// spreadsheet in any locale opens numbers as numbers and times as times.
#pragma once

#include <string>
#include <vector>

enum class XlsxColumn {
    Text,
    // A cell that is a whole number in C-locale text becomes a number; any
    // other text stays text; an empty cell stays blank.
    Number,
    // ISO 8601 local time as the run records write it
    // (2026-12-22T10:15:30.123+01:00): a date and time, the offset left off.
    Time,
};

struct XlsxSheet {
    std::string name;
    std::vector<std::string> columns;
    std::vector<XlsxColumn> kinds; // one per column
    std::vector<std::vector<std::string>> rows;
};

// Writes the workbook to path, replacing it only once it is whole. False with
// the reason when it could not be written.
[[nodiscard]] bool writeXlsxWorkbook(const std::string& path, const std::vector<XlsxSheet>& sheets, std::string& why);
