/*
 * Builds the keys and values that open a run record. runRecordHeader adds them in the order in
 * which the file will show them, taking the settings and the method's rows from the snapshot. The
 * method file's hash and the devices behind the ports are looked up only when it runs, so they
 * show the state at that moment. A lookup that fails leaves an empty value and does not stop the
 * header.
 */
#include "record/run_record_header.h"

#include <array>
#include <cstdio>
#include <fcntl.h>
#include <nettle/sha2.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/port/device_path.h"

namespace {

// A method file is far smaller; anything larger is not one.
constexpr off_t maxHashedBytes = 1 << 20;

std::string number(double value, int decimals) {
    std::array<char, 64> text{};
    std::snprintf(text.data(), text.size(), "%.*f", decimals, value);
    return text.data();
}

// The name, the device behind it and the state.
std::vector<std::string> portCells(const RunSnapshot::Port& port) {
    // A port that is not set gives two values, not three: pump_port=none| in the file.
    if (port.index < 0) return {"none", ""};
    port::DevicePath path{};
    return {port.name, port::devicePath(port.index, path) ? path.data() : "", port.state};
}

} // namespace

// Opened without blocking, so that a path naming a FIFO cannot hang the recorder's thread before
// the type is checked.
std::string fileSha256(const char* path) {
    const int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return {};
    struct stat info {};
    // The checks use the open descriptor, so they apply to the very file that is read. A file of
    // exactly 1048576 bytes is still hashed; a larger one gives an empty result.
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
    // After a read error the context holds only part of the file, and its digest would pass for a
    // real one.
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

RunHeader runRecordHeader(const RunSnapshot& snapshot) {
    RunHeader header;
    const auto add = [&](std::string key, std::vector<std::string> values) {
        header.emplace_back(std::move(key), std::move(values));
    };
    add("program", {"DOSEL", snapshot.version});
    add("started", {isoTime(snapshot.wallUs)});
    // The trail as the run began: a copy of the trail kept elsewhere shows
    // whether it was rewritten since.
    add("audit_trail", {std::to_string(snapshot.auditTrail.sequence), snapshot.auditTrail.hash});

    const bool saved = !snapshot.methodFile.empty();
    add("method_file", {snapshot.methodFile});
    add("method_sha256", {saved ? fileSha256(snapshot.methodFile.c_str()) : ""});
    // A method that was never saved counts as changed, since no file holds what is run; its hash
    // stays empty.
    add("method_changed_since_saved", {!saved || snapshot.methodModified ? "yes" : "no"});
    add("steps", {std::to_string(snapshot.steps)});
    add("repeat", {snapshot.repeatTicked ? "ticked" : "not ticked"});
    // How many times the run goes through the method: a count given with Run
    // (the Run view, dosel-run --repeat, the network), else the box's endless repeat.
    const int limit = snapshot.repetitionLimit;
    // A limit of 3 gives "3" even with the box ticked; the box matters only when the limit is 0 or
    // less.
    add("repetitions", {limit > 0 ? std::to_string(limit) : snapshot.repeatTicked ? "until reset" : "1"});

    add("pump_port", portCells(snapshot.pumpPort));
    add("valve_port", portCells(snapshot.valvePort));
    add("pump_size_ul", {snapshot.pumpSizeUl.value_or("none")});
    add("gearbox", {snapshot.gearbox.value_or("none")});
    // With no displacement the key is left out altogether, unlike the pump size and the gearbox,
    // which are written as "none".
    if (const auto& displacement = snapshot.displacement)
        add("displacement_ul_per_rev",
            {number(displacement->ulPerRev, 4), displacement->measured ? "measured" : "nominal"});
    add("backlash_ul", {snapshot.backlashUl ? number(*snapshot.backlashUl, 4) : "disabled"});
    add("steps_per_ul", {number(snapshot.stepsPerUl, 6)});
    // Eight decimals keep a very small flow visible: 0.00001234 would read 0.0000 with four.
    add("min_flow_ul_per_sec", {number(snapshot.minFlowUlPerSec, 8)});
    add("max_flow_ul_per_sec", {number(snapshot.maxFlowUlPerSec, 6)});
    add("max_flow_ul_per_min", {number(snapshot.maxFlowUlPerMin, 6)});
    add("traffic", {snapshot.trafficRecorded ? "recorded" : "not recorded"});

    for (std::size_t r = 0; r < snapshot.rows.size(); ++r) {
        const RunSnapshot::Row& row = snapshot.rows[r];
        // Rows are numbered from 1, as in the row column of the event lines, so the two can be
        // matched.
        add("method_row", {std::to_string(r + 1), row.action, row.amount, row.rate, row.wait, row.event});
    }
    return header;
}
