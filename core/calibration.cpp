#include "core/calibration.h"

#include <mutex>

#include "core/core.h"
#include "pump/pump_settings.h"

namespace {

// Held only for the copy of four doubles, so a reader never sees half of an update.
std::mutex calibrationLock;
PumpCalibration current;

} // namespace

void recalibrate(int useMeasured) {
    const int size = core.pumpSettings.pumpSize.load(std::memory_order_relaxed);
    const int box = core.pumpSettings.gearbox.load(std::memory_order_relaxed);
    // Indices come from the settings file and the Setup window, both kept to
    // 0..3; anything else keeps the last calibration rather than read past a table.
    if (size < 0 || size >= pumpSizeCount || box < 0 || box >= gearboxCount) return;
    const double ulPerRev =
        useMeasured != 0 ? static_cast<double>(core.pumpSettings.measuredUlPerRev[size].load())
                         : static_cast<double>(nominalUlPerRev[size]);
    if (!(ulPerRev > 0.0)) return;

    PumpCalibration next;
    next.stepsPerUl = microstepsPerMotorRev * static_cast<double>(gearRatio[box]) / ulPerRev;
    next.minFlowUlPerSec = minFlowLimitUlPerSec[size];
    next.maxFlowUlPerSec = size == slowPumpSize && box == slowGearbox ? slowMaxFlowLimitUlPerSec
                                                                      : maxFlowLimitUlPerSec[size];
    next.maxFlowUlPerMin = next.maxFlowUlPerSec * 60.0;

    const std::lock_guard guard(calibrationLock);
    current = next;
}

PumpCalibration calibration() {
    const std::lock_guard guard(calibrationLock);
    return current;
}
