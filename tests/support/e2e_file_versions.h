// Two versions of setup.txt and of a method file, for the crash loop: the
// writer process replaces both files alternately with version 0 and 1 until
// it is killed; the test knows what each version must read like.
#pragma once

#include <string>

#include "method/method_file.h"
#include "method/method_table.h"
#include "pump/pump_settings.h"
#include "serial/channel.h"

namespace file_versions {

inline constexpr const char* methodFileName = "method.pmf";

// Puts version `v` (0 or 1) of the settings and the method into memory;
// returns the method's row count.
inline int apply(int v) {
    pump.portIndex = v == 0 ? 48 : 3;
    valve.portIndex = v == 0 ? 49 : 7;
    pumpSettings.pumpSize = v == 0 ? 1 : 3;
    pumpSettings.gearbox = v == 0 ? 0 : 2;
    pumpSettings.useMeasuredUlPerRev = v;
    pumpSettings.backlashEnabled = v;
    pumpSettings.backlashUl = v == 0 ? 1.0 : 123.456;
    // Sizes that differ a lot, so a cut file cannot pass for the other one.
    const int rows = v == 0 ? methodRowCount : 3;
    methodTable.rows = {};
    for (int r = 0; r < rows; ++r) {
        MethodRow& row = methodTable.rows[static_cast<std::size_t>(r)];
        setField(row.action, v == 0 ? "Dispense" : "Multi Valve");
        setField(row.amount, std::to_string(r + 1));
        setField(row.rate, v == 0 ? "600" : "CW");
        setField(row.wait, std::to_string(r % 7));
        setField(row.event, r % 2 == 0 ? "false" : "true");
    }
    methodTable.stepCount = rows;
    return rows;
}

} // namespace file_versions
