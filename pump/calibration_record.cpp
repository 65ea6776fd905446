/*
 * Keeps the calibration log as text, rewriting it whole for each new record and turning its tail
 * into display lines. Appending reads the old file, puts in the header if there are no lines, adds
 * the new line and commits a replacement. Listing reads the same file, skips the header and
 * reformats the last lines. Both use fileBuffer, so they must not run at the same time.
 */
#include "pump/calibration_record.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <optional>
#include <sys/stat.h>

#include "pump/pump_settings.h"
#include "settings/file_replace.h"
#include "settings/number_text.h"
#include "settings/regular_file.h"
#include "settings/text_lines.h"

namespace {

// Decades of calibrations at a line a day; a larger file is not read, and
// never replaced.
constexpr std::size_t maxFileBytes = 2 * 1024 * 1024;
constexpr std::size_t maxLineChars = 1000;
// Matches the columns of calibrationRecordHeader and the ten commas that calibrationRecordLine
// writes; the three have to change together.
constexpr std::size_t fieldCount = 11;

// Missing lets an append start a new file, while Failed makes it give up, so contents that could
// not be read are not overwritten.
enum class ReadResult { Missing, Read, Failed };

// UI thread only.
std::array<char, maxFileBytes> fileBuffer;

ReadResult readRecordFile(const char* path, std::string_view& text) {
    if (const std::optional<std::string_view> read = readRegularFile(path, fileBuffer)) {
        text = *read;
        return ReadResult::Read;
    }
    struct stat info {};
    // lstat does not follow links, so a link whose target is gone counts as Failed, not Missing.
    return ::lstat(path, &info) != 0 && errno == ENOENT ? ReadResult::Missing : ReadResult::Failed;
}

void appendNumber(std::string& out, double value, int decimals) {
    std::array<char, 64> digits{};
    const int length = formatFixed(digits, value, decimals);
    out.append(digits.data(), static_cast<std::size_t>(length));
}

void appendOptional(std::string& out, const std::optional<double>& value, int decimals) {
    // Written even without a value, so later columns keep their places and an unmeasured field
    // stays distinct from a measured 0.
    out += ',';
    if (value) appendNumber(out, *value, decimals);
}

std::string timeText(std::time_t at) {
    std::tm local{};
    localtime_r(&at, &local);
    std::array<char, 32> text{};
    const std::size_t length = std::strftime(text.data(), text.size(), "%Y-%m-%d %H:%M:%S", &local);
    return std::string(text.data(), length);
}

// Keeps empty fields: "a,,b" gives three, and a trailing comma adds an empty last one. The views
// point into the caller's text and must not outlive it.
std::vector<std::string_view> splitFields(std::string_view line) {
    std::vector<std::string_view> fields;
    for (;;) {
        const std::size_t comma = line.find(',');
        fields.push_back(line.substr(0, comma));
        if (comma == std::string_view::npos) return fields;
        line.remove_prefix(comma + 1);
    }
}

// "2026-03-02 10:15  100 uL RX-GBA1  100.4100 uL/rev +0.410 %  s.d. 0.0120  backlash 1.2500 uL"
std::string shownLine(std::string_view line) {
    const std::vector<std::string_view> f = splitFields(line);
    if (f.size() != fieldCount) return std::string(line);
    std::string shown;
    // The first 16 characters of the time leave out the seconds.
    shown.append(f[0].substr(0, 16)).append("  ").append(f[1]).append(" uL ").append(f[2]);
    if (!f[7].empty()) {
        shown.append("  ").append(f[7]).append(" uL/rev ");
        // A negative deviation brings its own sign from the file; others get a plus, so 0.410
        // shows as +0.410.
        if (!f[9].empty() && f[9].front() != '-') shown += '+';
        shown.append(f[9]).append(" %");
    }
    if (!f[8].empty()) shown.append("  s.d. ").append(f[8]);
    if (!f[10].empty()) {
        shown.append("  backlash ");
        // The file holds six decimals and the window shows four. The copy supplies the terminating
        // null that a view into the line lacks.
        appendNumber(shown, parseDouble(std::string(f[10]).c_str()), 4);
        shown.append(" uL");
    }
    return shown;
}

} // namespace

std::string calibrationRecordLine(const CalibrationRecord& record) {
    std::string line = timeText(record.at);
    line += ',';
    // An index outside the table leaves the name empty, but the comma still follows.
    if (record.pumpSize >= 0 && record.pumpSize < pumpSizeCount)
        line += pumpSizeName[static_cast<std::size_t>(record.pumpSize)];
    line += ',';
    if (record.gearbox >= 0 && record.gearbox < gearboxCount)
        line += gearboxName[static_cast<std::size_t>(record.gearbox)];
    line += ',';
    if (!record.volumesUl.empty()) {
        appendNumber(line, record.revolutions, 4);
        line += ',';
        line += std::to_string(record.microsteps);
        line += ',';
        appendNumber(line, record.flowUlPerMin, 4);
    } else {
        // Two commas stand for three empty fields, because the comma after this branch closes the
        // third.
        line += ",,";
    }
    line += ',';
    for (std::size_t i = 0; i < record.volumesUl.size(); ++i) {
        if (i > 0) line += ' ';
        appendNumber(line, record.volumesUl[i], 4);
    }
    appendOptional(line, record.meanUlPerRev, 4);
    appendOptional(line, record.sdUlPerRev, 4);
    appendOptional(line, record.deviationPercent, 3);
    appendOptional(line, record.backlashUl, 6);
    return line;
}

bool appendCalibrationRecord(const char* path, const CalibrationRecord& record) {
    std::string_view old;
    if (readRecordFile(path, old) == ReadResult::Failed) return false;
    std::string text(old);
    // A last line cut short by hand or by another program stays a line of its own.
    if (!text.empty() && text.back() != '\n' && text.back() != '\r') text += "\r\n";
    // The callback stops at the first line, so this only asks whether there is one. If not, the
    // header replaces whatever text was there.
    const bool hasLines = !forEachLine(text, maxLineChars, [](std::string_view) { return false; });
    if (!hasLines) text.assign(calibrationRecordHeader).append("\r\n");
    text.append(calibrationRecordLine(record)).append("\r\n");
    FileReplacement file(path);
    file.write(text);
    return file.commit();
}

std::vector<std::string> recentCalibrations(const char* path, int count) {
    std::string_view text;
    if (readRecordFile(path, text) != ReadResult::Read) return {};
    std::vector<std::string_view> lines;
    forEachLine(text, maxLineChars, [&lines](std::string_view line) {
        if (line != calibrationRecordHeader) lines.push_back(line);
        return true;
    });
    // A negative count becomes 0, and the limit of lines.size() keeps the start index below from
    // wrapping. Ten lines and a count of 3 start at index 7.
    const std::size_t keep = std::min(lines.size(), static_cast<std::size_t>(std::max(count, 0)));
    std::vector<std::string> shown;
    for (std::size_t i = lines.size() - keep; i < lines.size(); ++i) shown.push_back(shownLine(lines[i]));
    return shown;
}
