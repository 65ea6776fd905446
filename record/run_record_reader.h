// Reads a run record file back: the lines that describe the run and the
// events. Records of earlier builds, with their block of "key,value" lines and
// an empty line above the column names, are read too.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

struct RunRecordContents {
    // key and values, in the order of the file.
    std::vector<std::pair<std::string, std::vector<std::string>>> about;
    // The cells of each event line, under runRecordColumns.
    std::vector<std::vector<std::string>> events;
};

// The cells of one CSV line as csvCell writes them.
std::vector<std::string> csvCells(std::string_view line);

// Nothing when the file cannot be read or holds no line of column names.
std::optional<RunRecordContents> readRunRecord(const std::string& path, std::string& why);
