/*
 * Turns one record line, already split into cells, into a JSON object: a cell's position picks its
 * key from the record format's column names, and that key decides whether the text becomes a
 * boolean, a number or a string.
 */
#include "net/run_event_json.h"

#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string_view>

#include "record/run_record_format.h"

namespace {

bool numericColumn(std::string_view name) {
    return name == "seconds" || name == "repetition" || name == "row" || name == "volume_ul" ||
           name == "flow_ul_per_min" || name == "valve_position" || name == "wait_s" || name == "delivered_ul" ||
           name == "drawn_ul";
}

} // namespace

std::string runEventJson(const std::vector<std::string>& cells, std::uint32_t run) {
    static const std::vector<std::string> names = runRecordColumnNames();
    nlohmann::json object = nlohmann::json::object();
    // The shorter list ends the loop, so cells past the last known column are left out.
    for (std::size_t i = 0; i < cells.size() && i < names.size(); ++i) {
        if (cells[i].empty()) continue;
        // The text picks the number type: "12" goes in as the integer 12, "0.5" as a double.
        if (names[i] == "event_gated") object[names[i]] = cells[i] == "true";
        else if (!numericColumn(names[i])) object[names[i]] = cells[i];
        else if (cells[i].find('.') == std::string::npos) object[names[i]] = std::strtoll(cells[i].c_str(), nullptr, 10);
        else object[names[i]] = std::strtod(cells[i].c_str(), nullptr);
    }
    if (run != 0) object["run_id"] = run;
    // Bytes from the wire need not be UTF-8.
    return object.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}
