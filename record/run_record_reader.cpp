/*
 * Turns the text of a record back into cells, line by line. readRunRecord starts above the table,
 * where lines are taken as descriptions, and switches for good at the line of column names. From
 * there csvCells splits each line, and the event column decides whether it goes to aboutItem or is
 * kept as an event.
 */
#include "record/run_record_reader.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

#include "record/run_record_format.h"

namespace {

// "key=v1|v2" of an "about" line.
std::pair<std::string, std::vector<std::string>> aboutItem(const std::string& text) {
    // Only the first '=' divides, so values may contain more of them. Without one, the whole text
    // is the key and its single value is empty.
    const std::size_t equals = text.find('=');
    std::pair<std::string, std::vector<std::string>> item{text.substr(0, equals), {}};
    std::string_view rest = equals == std::string::npos ? std::string_view{} : std::string_view(text).substr(equals + 1);
    for (;;) {
        const std::size_t bar = rest.find('|');
        // Empty parts are kept: "k=1||2" gives "1", "" and "2", and "k=" gives one empty value.
        item.second.emplace_back(rest.substr(0, bar));
        if (bar == std::string_view::npos) break;
        rest.remove_prefix(bar + 1);
    }
    return item;
}

} // namespace

std::vector<std::string> csvCells(std::string_view line) {
    std::vector<std::string> cells;
    std::string cell;
    bool quoted = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        // A doubled quote inside quotes stands for one, and ++i skips its partner; it must be
        // tested before the plain quote, which switches quoting on or off. The line "a,""b""",c
        // gives the cells a,"b" and c.
        if (quoted && c == '"' && i + 1 < line.size() && line[i + 1] == '"') cell += line[++i];
        else if (c == '"') quoted = !quoted;
        else if (c == ',' && !quoted) cells.push_back(std::exchange(cell, {}));
        else cell += c;
    }
    // No comma follows the last cell, so it is added here; even an empty line yields one cell.
    cells.push_back(cell);
    return cells;
}

std::optional<RunRecordContents> readRunRecord(const std::string& path, std::string& why) {
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        why = "cannot read " + path + ": " + std::strerror(errno);
        return std::nullopt;
    }
    const std::size_t columnCount = runRecordColumnNames().size();
    RunRecordContents contents;
    bool inTable = false;
    for (std::string line; std::getline(file, line);) {
        // getline leaves the CR of a CR LF ending, which would spoil the comparison with the
        // column names.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty()) continue;
        if (!inTable) {
            if (line == runRecordColumns) inTable = true;
            else {
                // An earlier build's block: key, then its values.
                std::vector<std::string> cells = csvCells(line);
                std::string key = std::move(cells.front());
                cells.erase(cells.begin());
                contents.about.emplace_back(std::move(key), std::move(cells));
            }
            continue;
        }
        std::vector<std::string> cells = csvCells(line);
        // Pads a short line with empty cells and cuts a long one, so that cells[2], the event, and
        // the last cell, the line, are there to read.
        cells.resize(columnCount);
        if (cells[2] == aboutEvent) contents.about.push_back(aboutItem(cells.back()));
        else contents.events.push_back(std::move(cells));
    }
    if (!inTable) {
        why = path + " is no run record: it has no line of column names";
        return std::nullopt;
    }
    return contents;
}
