#include "windows/settings_summary.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "core/core.h"
#include "pump/pump_settings.h"

namespace {

// Held only for the copy, never while a thread waits for the other one.
std::mutex summaryLock;
std::array<char, settingsSummarySize> settingsSummary{};

bool validIndex(int index, int count) {
    return index >= 0 && index < count;
}

} // namespace

bool rebuildSettingsSummary() {
    const int size = core.pumpSettings.pumpSize.load(std::memory_order_relaxed);
    const int box = core.pumpSettings.gearbox.load(std::memory_order_relaxed);
    const bool sizeKnown = validIndex(size, pumpSizeCount);

    // Fields are formatted on the stack and the whole line is swapped in under
    // the lock, so a reader sees the old line or the new one.
    std::array<char, settingsSummarySize> ulPerRev{};
    if (sizeKnown) {
        const float value =
            core.pumpSettings.useMeasuredUlPerRev.load(std::memory_order_relaxed) != 0
                ? core.pumpSettings.measuredUlPerRev[size].load(std::memory_order_relaxed)
                : nominalUlPerRev[size];
        std::snprintf(ulPerRev.data(), ulPerRev.size(), "%3.3f", static_cast<double>(value));
    } else {
        std::snprintf(ulPerRev.data(), ulPerRev.size(), "none");
    }
    std::array<char, settingsSummarySize> backlash{};
    if (core.pumpSettings.backlashEnabled.load(std::memory_order_relaxed) != 0) {
        std::snprintf(backlash.data(), backlash.size(), "%2.3f",
                      core.pumpSettings.backlashUl.load(std::memory_order_relaxed));
    } else {
        std::snprintf(backlash.data(), backlash.size(), "disabled");
    }

    std::array<char, settingsSummarySize> line{};
    // A line too long for its buffer (a hand-edited settings file) is cut, not overrun.
    const int wanted = std::snprintf(line.data(), line.size(), "Pump:%s    Gearbox:%s    uL/Rev:%s    Backlash(uL):%s",
                                     sizeKnown ? pumpSizeName[size].data() : "none",
                                     validIndex(box, gearboxCount) ? gearboxName[box].data() : "none",
                                     ulPerRev.data(), backlash.data());
    if (wanted >= static_cast<int>(line.size())) line.back() = '\0';

    const std::lock_guard guard(summaryLock);
    const bool changed = settingsSummary != line;
    settingsSummary = line;
    return changed;
}

void copySettingsSummary(char* out, int size) {
    if (out == nullptr || size <= 0) return;
    const std::lock_guard guard(summaryLock);
    const std::size_t n =
        std::min(std::strlen(settingsSummary.data()), static_cast<std::size_t>(size - 1));
    std::memcpy(out, settingsSummary.data(), n);
    out[n] = '\0';
}
