#include "record/run_record_header.h"

#include <array>
#include <cstdio>
#include <fcntl.h>
#include <nettle/sha2.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/calibration.h"
#include "core/core.h"
#include "core/method_runner.h"
#include "method/method_file.h"
#include "method/method_table.h"
#include "platform/process/version.h"
#include "pump/pump_settings.h"
#include "record/audit_trail.h"
#include "record/run_events.h"
#include "serial/channel.h"
#include "serial/port_access.h"
#include "serial/reconnect.h"

namespace {

// A method file is far smaller; anything larger is not one.
constexpr off_t maxHashedBytes = 1 << 20;

std::string number(double value, int decimals) {
    std::array<char, 64> text{};
    std::snprintf(text.data(), text.size(), "%.*f", decimals, value);
    return text.data();
}

// The name and the state; the device is found later (completeRunHeader).
std::vector<std::string> portCells(const SerialChannel& channel) {
    const int index = channel.portIndex.load();
    if (index < 0 || index >= port::portCount) return {"none", ""};
    std::string state = deviceGone(channel)                          ? "hung up"
                        : channel.handle.load() != port::nullHandle ? "open"
                                                                   : "not open";
    return {portNames[static_cast<std::size_t>(index)].data(), "", state};
}

void findDevice(std::vector<std::string>& cells) {
    for (int index = 0; index < port::portCount && cells.size() > 1; ++index) {
        if (cells[0] != portNames[static_cast<std::size_t>(index)].data()) continue;
        if (port::DevicePath path{}; port::devicePath(index, path)) cells[1] = path.data();
        return;
    }
}

} // namespace

std::string fileSha256(const char* path) {
    const int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return {};
    struct stat info {};
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size > maxHashedBytes) {
        close(fd);
        return {};
    }
    sha256_ctx context{};
    sha256_init(&context);
    std::array<std::uint8_t, 4096> buffer{};
    ssize_t got = 0;
    while ((got = read(fd, buffer.data(), buffer.size())) > 0)
        sha256_update(&context, static_cast<std::size_t>(got), buffer.data());
    close(fd);
    if (got < 0) return {};
    std::array<std::uint8_t, SHA256_DIGEST_SIZE> digest{};
    sha256_digest(&context, digest.size(), digest.data());
    std::string hex;
    for (const std::uint8_t byte : digest) {
        std::array<char, 3> pair{};
        std::snprintf(pair.data(), pair.size(), "%02x", byte);
        hex += pair.data();
    }
    return hex;
}

RunHeader currentRunHeader(std::int64_t wallUs) {
    RunHeader header;
    const auto add = [&](std::string key, std::vector<std::string> values) {
        header.emplace_back(std::move(key), std::move(values));
    };
    add("program", {"DOSEL", std::string(doselVersion)});
    add("started", {isoTime(wallUs)});
    // The trail as the run began: a copy of the trail kept elsewhere shows
    // whether it was rewritten since.
    const AuditHead trail = auditTrailHead();
    add("audit_trail", {std::to_string(trail.sequence), trail.hash});

    const bool saved = core.methodFilePath[0] != '\0';
    add("method_file", {saved ? core.methodFilePath.data() : ""});
    add("method_sha256", {""});
    add("method_changed_since_saved", {!saved || core.methodModified.load() != 0 ? "yes" : "no"});
    const int steps = core.methodTable.stepCount.load();
    add("steps", {std::to_string(steps)});
    add("repeat", {core.repeatBoxTicked.load() != 0 ? "ticked" : "not ticked"});
    // How many times the run goes through the method: a count given with Run
    // (the Run view, dosel-run --repeat, the network), else the box's endless repeat.
    const int limit = core.repetitionLimit.load();
    add("repetitions", {limit > 0 ? std::to_string(limit) : core.repeatBoxTicked.load() != 0 ? "until reset" : "1"});

    add("pump_port", portCells(core.pump));
    add("valve_port", portCells(core.valve));
    const int size = core.pumpSettings.pumpSize.load();
    const int box = core.pumpSettings.gearbox.load();
    const bool sizeKnown = size >= 0 && size < pumpSizeCount;
    add("pump_size_ul", {sizeKnown ? std::string(pumpSizeName[static_cast<std::size_t>(size)]) : "none"});
    add("gearbox", {box >= 0 && box < gearboxCount ? std::string(gearboxName[static_cast<std::size_t>(box)]) : "none"});
    const bool measured = core.pumpSettings.useMeasuredUlPerRev.load() != 0;
    if (sizeKnown) {
        const auto index = static_cast<std::size_t>(size);
        const double perRev = measured ? static_cast<double>(core.pumpSettings.measuredUlPerRev[index].load())
                                       : static_cast<double>(nominalUlPerRev[index]);
        add("displacement_ul_per_rev", {number(perRev, 4), measured ? "measured" : "nominal"});
    }
    add("backlash_ul", {core.pumpSettings.backlashEnabled.load() != 0 ? number(core.pumpSettings.backlashUl.load(), 4)
                                                                  : "disabled"});
    const PumpCalibration figures = calibration();
    add("steps_per_ul", {number(figures.stepsPerUl, 6)});
    add("min_flow_ul_per_sec", {number(figures.minFlowUlPerSec, 8)});
    add("max_flow_ul_per_sec", {number(figures.maxFlowUlPerSec, 6)});
    add("max_flow_ul_per_min", {number(figures.maxFlowUlPerMin, 6)});
    add("traffic", {runRecordTraffic.load() != 0 ? "recorded" : "not recorded"});

    for (int r = 0; r < steps && r < methodRowCount; ++r) {
        const MethodRow& row = core.methodTable.rows[static_cast<std::size_t>(r)];
        add("method_row", {std::to_string(r + 1), std::string(fieldText(row.action)),
                           std::string(fieldText(row.amount)), std::string(fieldText(row.rate)),
                           std::string(fieldText(row.wait)), std::string(fieldText(row.event))});
    }
    return header;
}

void completeRunHeader(RunHeader& header) {
    std::string methodFile;
    for (auto& [key, values] : header) {
        if (key == "method_file" && !values.empty()) methodFile = values[0];
        else if (key == "method_sha256" && !methodFile.empty()) values = {fileSha256(methodFile.c_str())};
        else if (key == "pump_port" || key == "valve_port") findDevice(values);
    }
}
