// A run record as an .xlsx workbook: the sheet "events" under the record's
// columns, with numbers as numbers and the time of day as a date and time,
// and the sheet "about" with the lines that describe the run, as text.
#pragma once

#include <string>

[[nodiscard]] bool writeRunRecordXlsx(const std::string& recordPath, const std::string& xlsxPath, std::string& why);
