// Text files as the program reads them: a line ends at CR or LF, empty lines
// are skipped, a line keeps only its first maxChars characters, and text
// after the last line end is not read.
#pragma once

#include <cstddef>
#include <string_view>

// Calls visit(line) for each line in order until it returns false. False when
// visit stopped the walk.
template <typename Visit>
bool forEachLine(std::string_view text, std::size_t maxChars, Visit&& visit) {
    while (true) {
        const auto end = text.find_first_of("\r\n");
        if (end == std::string_view::npos) return true;
        const std::string_view line = text.substr(0, end).substr(0, maxChars);
        text.remove_prefix(end + 1);
        if (!line.empty() && !visit(line)) return false;
    }
}
