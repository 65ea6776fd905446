// Any setup.txt: the reader stays within its buffers, leaves every index the
// other subsystems use within its table, and what it read survives the next
// start: written and read again, it gives the same settings, rounded only as
// the file's formats round, and the same file. Each input starts from the
// settings of a fresh start, every one the reader may set.
#include <array>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <string_view>

#include "core/core.h"
#include "core/settings_file.h"
#include "pump/pump_settings.h"
#include "record/run_events.h"
#include "serial/channel.h"

namespace {

struct Snapshot {
    int pumpPort = 0;
    int valvePort = 0;
    int gearbox = 0;
    int pumpSize = 0;
    std::array<float, pumpSizeCount> measured{};
    int useMeasured = 0;
    int backlashEnabled = 0;
    double backlashUl = 0;
    int recordEnabled = 0;
    int recordTraffic = 0;
    std::array<char, 64> listen{};

    static Snapshot current() {
        Snapshot s;
        s.pumpPort = core.pump.portIndex.load();
        s.valvePort = core.valve.portIndex.load();
        s.gearbox = core.pumpSettings.gearbox.load();
        s.pumpSize = core.pumpSettings.pumpSize.load();
        for (int n = 0; n < pumpSizeCount; ++n) s.measured[n] = core.pumpSettings.measuredUlPerRev[n].load();
        s.useMeasured = core.pumpSettings.useMeasuredUlPerRev.load();
        s.backlashEnabled = core.pumpSettings.backlashEnabled.load();
        s.backlashUl = core.pumpSettings.backlashUl.load();
        s.recordEnabled = runRecording.runRecordEnabled.load();
        s.recordTraffic = runRecording.runRecordTraffic.load();
        s.listen = core.apiListenSetting;
        return s;
    }
};

void resetSettings() {
    core.pump.portIndex = -1;
    core.valve.portIndex = -1;
    core.pumpSettings.pumpSize = 1;
    core.pumpSettings.gearbox = 0;
    for (int n = 0; n < pumpSizeCount; ++n) core.pumpSettings.measuredUlPerRev[n] = defaultMeasuredUlPerRev[n];
    core.pumpSettings.useMeasuredUlPerRev = 0;
    core.pumpSettings.backlashEnabled = 0;
    core.pumpSettings.backlashUl = 1.0;
    runRecording.runRecordEnabled = 1;
    runRecording.runRecordTraffic = 0;
    core.apiListenSetting.fill('\0');
}

// Within half a unit of the last decimal written, and the rounding of the type.
bool closeAfterWriting(double read, double back, double halfUnit, double epsilon) {
    return std::fabs(read - back) <= halfUnit + 2 * epsilon * std::fabs(read);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    resetSettings();
    readSettingsText(std::string_view(reinterpret_cast<const char*>(data), size));
    const Snapshot read = Snapshot::current();
    if (read.pumpSize < 0 || read.pumpSize >= pumpSizeCount || read.gearbox < 0 || read.gearbox >= gearboxCount)
        std::abort();
    if (read.backlashUl < 0.0) std::abort();

    std::array<char, settingsTextSize> firstText{};
    const std::string_view written = settingsText(firstText);
    resetSettings();
    readSettingsText(written);
    const Snapshot back = Snapshot::current();
    std::array<char, settingsTextSize> secondText{};
    if (settingsText(secondText) != written) std::abort();

    if (back.pumpPort != read.pumpPort || back.valvePort != read.valvePort || back.gearbox != read.gearbox ||
        back.pumpSize != read.pumpSize || back.useMeasured != read.useMeasured ||
        back.backlashEnabled != read.backlashEnabled || back.recordEnabled != read.recordEnabled ||
        back.recordTraffic != read.recordTraffic || back.listen != read.listen)
        std::abort();
    for (int n = 0; n < pumpSizeCount; ++n)
        if (!closeAfterWriting(read.measured[n], back.measured[n], 0.5e-4, FLT_EPSILON)) std::abort();
    if (!closeAfterWriting(read.backlashUl, back.backlashUl, 0.5e-8, DBL_EPSILON)) std::abort();
    return 0;
}
