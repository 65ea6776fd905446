// The event lines of a run record as the tests read them: one vector of cells
// for each line after the record's head.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "record/run_record_reader.h"

namespace e2e {

inline std::vector<std::vector<std::string>> recordedEvents(const std::string& path) {
    std::string why;
    const std::optional<RunRecordContents> record = readRunRecord(path, why);
    EXPECT_TRUE(record) << path << ": " << why;
    return record ? record->events : std::vector<std::vector<std::string>>{};
}

// The record's last line, which must be the end of the move that its Reset
// stopped, counted from the time it ran; empty when it is not.
inline std::vector<std::string> stoppedMoveEnd(const std::string& path) {
    const std::vector<std::vector<std::string>> events = recordedEvents(path);
    if (events.size() < 2) {
        ADD_FAILURE() << path << " holds " << events.size() << " events";
        return {};
    }
    EXPECT_EQ(events[events.size() - 2][2], "reset");
    const std::vector<std::string>& end = events.back();
    EXPECT_EQ(end[2], "motion ended");
    EXPECT_NE(end[15].find("uL estimated at the move's flow"), std::string::npos) << end[15];
    return end[2] == "motion ended" ? end : std::vector<std::string>{};
}

} // namespace e2e
