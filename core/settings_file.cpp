#include "core/settings_file.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string_view>
#include <sys/stat.h>
#include <vector>

#include "core/core.h"
#include "platform/process/start_directory.h"
#include "pump/pump_settings.h"
#include "record/run_events.h"
#include "serial/channel.h"
#include "settings/configured_port.h"
#include "settings/file_replace.h"
#include "settings/number_text.h"
#include "settings/regular_file.h"
#include "settings/text_lines.h"


namespace {

// A numeric address and port only ("127.0.0.1:8800", "[::1]:8800"); whether
// it is usable is the server's to say.
void takeListenAddress(std::string_view value, std::array<char, 64>& setting) {
    if (value.empty() || value.size() >= setting.size() ||
        value.find_first_not_of("0123456789abcdefABCDEF.:[]") != std::string_view::npos)
        return;
    setting.fill('\0');
    std::copy(value.begin(), value.end(), setting.begin());
}

constexpr const char* settingsFileName = "setup.txt";
constexpr std::size_t maxLineChars = 79;
// Far beyond the eleven lines the program writes, for hand-made files with
// repeated keys, comments and blank lines; anything longer is no settings file.
constexpr std::size_t maxFileBytes = 1024 * 1024;

std::string keptText;

// Where the file is: in the start directory once it is known.
std::string settingsPath() {
    if (startDirectory[0] == '\0') return settingsFileName;
    return std::string(startDirectory.data()) + "/" + settingsFileName;
}
constexpr int measuredDecimals = 4;
constexpr int backlashDecimals = 8;

char lowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool startsWithKey(std::string_view line, std::string_view key) {
    if (line.size() < key.size()) return false;
    for (std::size_t i = 0; i < key.size(); ++i)
        if (lowerAscii(line[i]) != key[i]) return false;
    return true;
}

// The one character after a key, as a digit; -1 when there is none.
int digitAt(std::string_view line, std::size_t pos) {
    if (pos >= line.size() || line[pos] < '0' || line[pos] > '9') return -1;
    return line[pos] - '0';
}

// A line is at most 79 characters, so the terminated copy fits.
struct LineText {
    std::array<char, maxLineChars + 1> text{};
    explicit LineText(std::string_view line, std::size_t from) {
        if (from < line.size()) line.copy(text.data(), line.size() - from, from);
    }
    const char* c_str() const { return text.data(); }
};

// What the reader gets back from the writer's text of value after a key of
// keyLength characters; nothing when that line would be longer than the
// reader keeps. A value that does not come back is no setting the file can hold.
std::optional<double> valueAsWritten(double value, int decimals, std::size_t keyLength) {
    std::array<char, maxLineChars + 2> text{};
    const auto length = static_cast<std::size_t>(formatFixed(text, value, decimals));
    if (keyLength + length > maxLineChars) return std::nullopt;
    return parseDouble(text.data());
}

void applyLine(std::string_view line) {
    if (startsWithKey(line, "com_pump="))
        core.pump.portIndex.store(parseInt(LineText(line, 9).c_str()));
    if (startsWithKey(line, "com_valve="))
        core.valve.portIndex.store(parseInt(LineText(line, 10).c_str()));
    // Hand-edited indices outside the four table rows are ignored.
    if (startsWithKey(line, "gearbox=")) {
        const int box = digitAt(line, 8);
        if (box >= 0 && box < gearboxCount) core.pumpSettings.gearbox.store(box);
    }
    if (startsWithKey(line, "pump=")) {
        const int size = digitAt(line, 5);
        if (size >= 0 && size < pumpSizeCount) core.pumpSettings.pumpSize.store(size);
    }
    if (startsWithKey(line, "pump_ul_")) {
        const int n = digitAt(line, 8);
        if (n >= 0 && n < pumpSizeCount) {
            // The character after the digit is the "=", not looked at.
            const double value = roundToSingle(parseDouble(LineText(line, 10).c_str()));
            // Also refused: a value so small that it is written as 0.
            const auto back = valueAsWritten(value, measuredDecimals, 10);
            if (value > 0.0 && std::isfinite(value) && back && roundToSingle(*back) > 0.0)
                core.pumpSettings.measuredUlPerRev[n].store(static_cast<float>(value));
        }
    }
    if (startsWithKey(line, "enable_pump_ul="))
        core.pumpSettings.useMeasuredUlPerRev.store(line.size() > 15 && line[15] == '1' ? 1 : 0);
    if (startsWithKey(line, "bl_enable=")) {
        const int on = digitAt(line, 10);
        if (on >= 0) core.pumpSettings.backlashEnabled.store(on != 0 ? 1 : 0);
    }
    if (startsWithKey(line, "run_record=")) {
        const int on = digitAt(line, 11);
        if (on >= 0) runRecording.runRecordEnabled.store(on != 0 ? 1 : 0);
    }
    if (startsWithKey(line, "run_record_traffic=")) {
        const int on = digitAt(line, 19);
        if (on >= 0) runRecording.runRecordTraffic.store(on != 0 ? 1 : 0);
    }
    if (startsWithKey(line, "api_listen=")) takeListenAddress(LineText(line, 11).c_str(), core.apiListenSetting);
    if (startsWithKey(line, "sila_listen=")) takeListenAddress(LineText(line, 12).c_str(), core.silaListenSetting);
    if (startsWithKey(line, "bl_value=")) {
        const double value = parseDouble(LineText(line, 9).c_str());
        // Negative, and anything that is no volume at all, stores 0; a volume
        // too large to be written back is ignored.
        if (!(value > 0.0 && std::isfinite(value))) core.pumpSettings.backlashUl.store(0.0);
        else if (valueAsWritten(value, backlashDecimals, 9)) core.pumpSettings.backlashUl.store(value);
    }
}

} // namespace

void readSettingsText(std::string_view text) {
    forEachLine(text, maxLineChars, [](std::string_view line) {
        applyLine(line);
        return true;
    });
}

void readSettingsFile() {
    keptText.clear();
    std::vector<char> buffer(maxFileBytes);
    const auto text = readRegularFile(settingsFileName, buffer);
    if (text) {
        readSettingsText(*text);
        return;
    }
    core.pumpSettings.pumpSize.store(0);
    core.pumpSettings.gearbox.store(0);
    struct stat entry {};
    if (lstat(settingsFileName, &entry) != 0 && errno == ENOENT) return;
    keptText = settingsPath() + " was not read (" + whyNotRead(settingsFileName, maxFileBytes, "larger than 1 MiB") +
               "). The program starts without its settings, and the file is kept as it is: nothing is written over it.";
}

const std::string& settingsFileKept() { return keptText; }

std::string_view settingsText(std::array<char, settingsTextSize>& text) {
    std::size_t used = 0;
    const auto append = [&](const char* format, auto... args) {
        const int n = std::snprintf(text.data() + used, text.size() - used, format, args...);
        if (n > 0) used = std::min(text.size() - 1, used + static_cast<std::size_t>(n));
    };
    const auto digit = [](int value) { return static_cast<char>('0' + value); };

    append("com_pump=%d\r\n", configuredPortIndex(core.pump));
    append("com_valve=%d\r\n", configuredPortIndex(core.valve));
    append("gearbox=%c\r\n", digit(core.pumpSettings.gearbox.load()));
    append("pump=%c\r\n", digit(core.pumpSettings.pumpSize.load()));
    for (int n = 0; n < pumpSizeCount; ++n) {
        std::array<char, 64> number{};
        formatFixed(number, static_cast<double>(core.pumpSettings.measuredUlPerRev[n].load()), measuredDecimals);
        append("pump_ul_%d=%s\r\n", n, number.data());
    }
    append("enable_pump_ul=%c\r\n", core.pumpSettings.useMeasuredUlPerRev.load() != 0 ? '1' : '0');
    append("bl_enable=%c\r\n", core.pumpSettings.backlashEnabled.load() != 0 ? '1' : '0');
    // Room for any double, so a large value is written whole.
    std::array<char, 400> backlash{};
    formatFixed(backlash, core.pumpSettings.backlashUl.load(), backlashDecimals);
    append("bl_value=%s\r\n", backlash.data());
    // Written only away from their defaults, so a file of default settings
    // stays what other readers of it expect.
    if (runRecording.runRecordEnabled.load() == 0) append("run_record=0\r\n");
    if (runRecording.runRecordTraffic.load() != 0) append("run_record_traffic=1\r\n");
    if (core.apiListenSetting[0] != '\0') append("api_listen=%s\r\n", core.apiListenSetting.data());
    if (core.silaListenSetting[0] != '\0') append("sila_listen=%s\r\n", core.silaListenSetting.data());
    return std::string_view(text.data(), used);
}

std::string writeSettingsFile() {
    returnToStartDirectory();
    const std::string path = settingsPath();
    if (!keptText.empty()) return "The settings are not saved: " + path + " was not read at start and is kept as it is.";
    std::array<char, settingsTextSize> text{};
    FileReplacement file(path.c_str());
    file.write(settingsText(text));
    if (file.commit()) return {};
    return "The settings could not be saved to " + path + ": " + std::strerror(file.error()) +
           ". The file there is left as it was.";
}
