/*
 * Gathers the program's settings, method and ports into one RunSnapshot at the moment of the call.
 * It reads the shared words one after another with no lock over the whole, so the fields belong
 * together only as long as nothing changes them meanwhile. A port, pump size or gearbox index
 * outside its table leaves the fields that depend on it as a new RunSnapshot has them.
 */
#include "command/run_snapshot_now.h"

#include <ctime>

#include "core/calibration.h"
#include "core/core.h"
#include "method/method_file.h"
#include "method/method_table.h"
#include "platform/process/start_directory.h"
#include "platform/process/version.h"
#include "pump/pump_settings.h"
#include "record/audit_trail.h"
#include "record/run_events.h"
#include "serial/channel.h"
#include "serial/port_access.h"
#include "serial/reconnect.h"

namespace {

RunSnapshot::Port portNow(const SerialChannel& channel) {
    const int index = channel.portIndex.load();
    if (index < 0 || index >= port::portCount) return {};
    // The hang-up is tested first, because a lost device may still have its handle set.
    std::string state = deviceGone(channel)                          ? "hung up"
                        : channel.handle.load() != port::nullHandle ? "open"
                                                                   : "not open";
    return {index, portNames[static_cast<std::size_t>(index)].data(), std::move(state)};
}

// Microseconds since 1970 by the system clock: 5 s and 250,000,000 ns give 5,250,000. That clock
// can be set back, so the value dates a run but does not measure one.
std::int64_t wallNowUs() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1000000 + now.tv_nsec / 1000;
}

} // namespace

RunSnapshot runSnapshotNow() {
    RunSnapshot snapshot;
    snapshot.startDirectory = startDirectory.data();
    snapshot.methodTitle = core.methodFileTitle.data();
    snapshot.version = doselVersion;
    snapshot.wallUs = wallNowUs();
    snapshot.auditTrail = auditTrailHead();

    snapshot.methodFile = core.methodFilePath.data();
    snapshot.methodModified = core.methodModified.load() != 0;
    snapshot.steps = core.methodTable.stepCount.load();
    // Bounded by the table as well as by the count, which is recorded as it stands; with a larger
    // count there are fewer rows than steps.
    for (int r = 0; r < snapshot.steps && r < methodRowCount; ++r) {
        const MethodRow& row = core.methodTable.rows[static_cast<std::size_t>(r)];
        snapshot.rows.push_back({std::string(fieldText(row.action)), std::string(fieldText(row.amount)),
                                 std::string(fieldText(row.rate)), std::string(fieldText(row.wait)),
                                 std::string(fieldText(row.event))});
    }
    snapshot.repeatTicked = core.repeatBoxTicked.load() != 0;
    snapshot.repetitionLimit = core.repetitionLimit.load();

    snapshot.pumpPort = portNow(core.pump);
    snapshot.valvePort = portNow(core.valve);
    const int size = core.pumpSettings.pumpSize.load();
    const int box = core.pumpSettings.gearbox.load();
    // The size indexes the name and both displacement tables, so one check guards all three reads.
    if (size >= 0 && size < pumpSizeCount) {
        const auto index = static_cast<std::size_t>(size);
        snapshot.pumpSizeUl = std::string(pumpSizeName[index]);
        // The flag goes into the record beside the figure, so a reader can tell a measured
        // displacement from the nominal one.
        const bool measured = core.pumpSettings.useMeasuredUlPerRev.load() != 0;
        snapshot.displacement = RunSnapshot::Displacement{
            measured ? static_cast<double>(core.pumpSettings.measuredUlPerRev[index].load())
                     : static_cast<double>(nominalUlPerRev[index]),
            measured};
    }
    if (box >= 0 && box < gearboxCount) snapshot.gearbox = std::string(gearboxName[static_cast<std::size_t>(box)]);
    // Set only while the correction is on; a volume left in the settings with it off stays out of
    // the record.
    if (core.pumpSettings.backlashEnabled.load() != 0) snapshot.backlashUl = core.pumpSettings.backlashUl.load();
    // Called once, so that the four figures come from the same calculation.
    const PumpCalibration figures = calibration();
    snapshot.stepsPerUl = figures.stepsPerUl;
    snapshot.minFlowUlPerSec = figures.minFlowUlPerSec;
    snapshot.maxFlowUlPerSec = figures.maxFlowUlPerSec;
    snapshot.maxFlowUlPerMin = figures.maxFlowUlPerMin;
    snapshot.trafficRecorded = runRecording.runRecordTraffic.load() != 0;
    return snapshot;
}
