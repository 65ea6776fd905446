/*
 * Converts a record file into a workbook of two sheets. The record is read back in full first, so
 * an unreadable one ends the work before the workbook is begun. Events pass through as they are,
 * while the descriptions are laid out as rows of differing length under headings made to fit the
 * longest.
 */
#include "record/run_record_xlsx.h"

#include <algorithm>
#include <array>

#include "record/run_record_format.h"
#include "record/run_record_reader.h"
#include "record/xlsx_workbook.h"

namespace {

using K = XlsxColumn;

// In the order of runRecordColumns.
constexpr std::array<XlsxColumn, 16> eventKinds{K::Time,   K::Number, K::Text, K::Number, K::Number, K::Text,
                                                K::Number, K::Number, K::Number, K::Text, K::Number, K::Text,
                                                K::Number, K::Number, K::Text,   K::Text};

} // namespace

bool writeRunRecordXlsx(const std::string& recordPath, const std::string& xlsxPath, std::string& why) {
    const std::optional<RunRecordContents> record = readRunRecord(recordPath, why);
    // readRunRecord has already put the reason in why.
    if (!record) return false;
    XlsxSheet events{"events", runRecordColumnNames(), {eventKinds.begin(), eventKinds.end()}, record->events};
    XlsxSheet about{"about", {"key", "value"}, {K::Text, K::Text}, {}};
    for (const auto& [key, values] : record->about) {
        std::vector<std::string> row{key};
        row.insert(row.end(), values.begin(), values.end());
        about.rows.push_back(std::move(row));
    }
    // Starts at the two fixed columns, so the sheet keeps them even without rows. A method_row
    // line has a key and six values, which makes widest at least 7 and adds the headings "value 2"
    // to "value 6".
    std::size_t widest = 2;
    for (const auto& row : about.rows) widest = std::max(widest, row.size());
    about.kinds.resize(widest, K::Text);
    for (std::size_t c = about.columns.size(); c < widest; ++c) about.columns.push_back("value " + std::to_string(c));
    return writeXlsxWorkbook(xlsxPath, {events, about}, why);
}
