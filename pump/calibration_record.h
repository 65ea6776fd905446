// calibrations.csv in the start directory: one line per calibration, so the
// lab can follow how a pump head drifts over months. Plain comma-separated
// text with a header line; the measured volumes of one calibration share a
// field, separated by blanks.
#pragma once

#include <cstdint>
#include <ctime>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

inline constexpr std::string_view calibrationFileName = "calibrations.csv";
inline constexpr std::string_view calibrationRecordHeader =
    "time,pump_ul_per_rev,gearbox,revolutions,microsteps,flow_ul_per_min,volumes_ul,"
    "mean_ul_per_rev,sd_ul_per_rev,deviation_percent,backlash_ul";

struct CalibrationRecord {
    std::time_t at = 0;
    int pumpSize = 0;
    int gearbox = 0;
    // The displacement measurements; revolutions, microsteps and flow are
    // left empty in the file when there are none.
    double revolutions = 0.0;
    std::int32_t microsteps = 0;
    double flowUlPerMin = 0.0;
    std::span<const double> volumesUl;
    std::optional<double> meanUlPerRev;
    std::optional<double> sdUlPerRev;
    std::optional<double> deviationPercent;
    std::optional<double> backlashUl;
};

// The record as one line of the file, without the line end.
std::string calibrationRecordLine(const CalibrationRecord& record);

// Adds the record to the file at `path` (with the header when the file is new
// or empty). The file is replaced as a whole, so a crash leaves the old file
// or the new one. False, with the file untouched, when it could not be read
// or written.
bool appendCalibrationRecord(const char* path, const CalibrationRecord& record);

// The last `count` records of the file, oldest first, each as a line for the
// window; empty when there is no file.
std::vector<std::string> recentCalibrations(const char* path, int count);
