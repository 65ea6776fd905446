// Two versions of setup.txt and of a method file, for the crash loop: the
// writer process replaces both files alternately with version 0 and 1 until
// it is killed; the test knows what each version must read like.
#pragma once

#include <array>
#include <string>

#include "core/core.h"
#include "method/method_file.h"
#include "method/method_table.h"
#include "pump/calibration_record.h"
#include "pump/pump_settings.h"
#include "serial/channel.h"

namespace file_versions {

inline constexpr const char* methodFileName = "method.pmf";
// calibrations.csv starts afresh after this many records.
inline constexpr unsigned long calibrationsPerFile = 40;

// The record the writer adds each round.
inline CalibrationRecord calibration() {
    static constexpr std::array<double, 3> volumes{1023.7, 1022.8, 1024.0};
    CalibrationRecord r;
    r.at = 1767225600;
    r.pumpSize = 1;
    r.revolutions = 10;
    r.microsteps = 2432000;
    r.flowUlPerMin = 1000;
    r.volumesUl = volumes;
    r.meanUlPerRev = 102.35;
    r.sdUlPerRev = 0.06;
    r.deviationPercent = 2.35;
    r.backlashUl = 2.5;
    return r;
}

// Puts version `v` (0 or 1) of the settings and the method into memory;
// returns the method's row count.
inline int apply(int v) {
    core.pump.portIndex = v == 0 ? 48 : 3;
    core.valve.portIndex = v == 0 ? 49 : 7;
    core.pumpSettings.pumpSize = v == 0 ? 1 : 3;
    core.pumpSettings.gearbox = v == 0 ? 0 : 2;
    core.pumpSettings.useMeasuredUlPerRev = v;
    core.pumpSettings.backlashEnabled = v;
    core.pumpSettings.backlashUl = v == 0 ? 1.0 : 123.456;
    // Sizes that differ a lot, so a cut file cannot pass for the other one.
    const int rows = v == 0 ? methodRowCount : 3;
    core.methodTable.rows = {};
    for (int r = 0; r < rows; ++r) {
        MethodRow& row = core.methodTable.rows[static_cast<std::size_t>(r)];
        setField(row.action, v == 0 ? "Dispense" : "Multi Valve");
        setField(row.amount, std::to_string(r + 1));
        setField(row.rate, v == 0 ? "600" : "CW");
        setField(row.wait, std::to_string(r % 7));
        setField(row.event, r % 2 == 0 ? "false" : "true");
    }
    core.methodTable.stepCount = rows;
    return rows;
}

} // namespace file_versions
