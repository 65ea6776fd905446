/*
 * Runs the Setup window: it loads the current settings into the controls, and Apply moves them
 * back into the shared core, swaps serial ports, recalibrates and writes the settings file when
 * their text changed. Messages enter through setupWindowProc, which hands button and list events
 * to command and posted requests to user. The port lists are filled by such posted requests, and
 * each fill rebuilds the table in the shared screen state that Apply later uses to turn a list
 * position into a port. Calibration proposals only change controls, so they take effect through
 * the same Apply path.
 */
#include "windows/setup_window.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>
#include <array>
#include <span>
#include <string>
#include <string_view>

#include "app/messages.h"
#include "app/window_registry.h"
#include "command/audit.h"
#include "core/calibration.h"
#include "core/core.h"
#include "core/settings_file.h"
#include "platform/port/bounded_text.h"
#include "pump/pump_settings.h"
#include "serial/channel.h"
#include "serial/port_access.h"
#include "settings/configured_port.h"
#include "settings/number_text.h"
#include "windows/screen_state.h"

namespace {

// The fields read at most this many characters.
constexpr int fieldReadSize = 40;

// Guards the tables indexed by pump size; a list without a selection gives a negative size, which
// must not reach them.
bool validSize(int size) { return size >= 0 && size < pumpSizeCount; }

void showNumber(ui::Handle field, double value, int decimals) {
    std::array<char, 64> text{};
    formatFixed(text, value, decimals);
    ui::setWindowText(field, text.data());
}

// Digits and points only; an empty text passes.
bool plainNumber(const char* text) {
    return std::strspn(text, "0123456789.") == std::strlen(text);
}

// Entries are appended without clearing the list, which suits a single fill at opening. An entry's
// position is the very number kept in the settings, so the order of the names must match the
// stored values.
void fillList(ui::Handle list, std::span<const std::string_view> names, int selected) {
    for (std::string_view name : names) ui::addString(list, name);
    ui::setCurSel(list, selected);
}

// An unknown size blanks the field, since neither table has an entry for it.
void showUlPerRev(ui::Handle window, int size, bool measured) {
    const ui::Handle field = ui::dlgItem(window, setupUlPerRevField);
    if (!validSize(size)) {
        ui::setWindowText(field, "");
        return;
    }
    const auto at = static_cast<std::size_t>(size);
    showNumber(field, measured ? core.pumpSettings.measuredUlPerRev[at].load() : nominalUlPerRev[at], 4);
}

// The nominal value is read-only; only the measured one can be typed. Switching rewrites the field
// from stored values, so a number typed but not yet applied is dropped.
void showMeasuredChoice(ui::Handle window, int size, bool measured) {
    ui::setCheck(ui::dlgItem(window, setupUseMeasured), measured);
    ui::setReadOnly(ui::dlgItem(window, setupUlPerRevField), !measured);
    showUlPerRev(window, size, measured);
}

void showBacklash(ui::Handle window, int decimals) {
    ui::setCheck(ui::dlgItem(window, setupBacklashEnable), core.pumpSettings.backlashEnabled.load() != 0);
    showNumber(ui::dlgItem(window, setupBacklashField), core.pumpSettings.backlashUl.load(), decimals);
}

// The port fills are posted rather than called, so they run when their messages reach user. Until
// then the port lists have no selection, a case applyPort must tolerate.
void open(ui::Handle window) {
    msg::postUser(window, msg::fillPumpPorts);
    msg::postUser(window, msg::fillValvePorts);
    fillList(ui::dlgItem(window, setupGearboxList), gearboxName, core.pumpSettings.gearbox.load());
    const int size = core.pumpSettings.pumpSize.load();
    fillList(ui::dlgItem(window, setupPumpSizeList), pumpSizeName, size);
    showMeasuredChoice(window, size, core.pumpSettings.useMeasuredUlPerRev.load() != 0);
    showBacklash(window, 6);
}

// Why no port can be chosen: no device at all, or the first one's refusal.
void whyNoPort(std::array<char, port::refusalTextSize + 32>& note) {
    for (int index = 0; index < port::portCount; ++index) {
        port::DevicePath path{};
        struct stat entry {};
        // lstat does not follow links, so a link whose target is gone still counts as present and
        // gets its open error explained.
        if (!port::devicePath(index, path) || lstat(path.data(), &entry) != 0) continue;
        const port::Handle handle = port::openExclusive(path.data());
        // Taken straight after the open, before another call can overwrite errno.
        const int error = errno;
        if (handle != port::nullHandle) {
            port::close(handle); // freed since the lists were filled
            continue;
        }
        port::RefusalText why{};
        explainPortRefusal(index, error, why);
        // One line: the reason without its hint, which the manual gives.
        const std::size_t hint = std::strcspn(why.data(), ";");
        // strcspn gives the full length when there is no semicolon; the character there is then
        // the terminating NUL, and no pointer to the manual is added.
        const bool hinted = why[hint] != '\0';
        why[hint] = '\0';
        port::formatText(note, "No port can be opened: %s%s", why.data(),
                      hinted ? "; see Help, Troubleshooting" : "");
        return;
    }
    std::snprintf(note.data(), note.size(), "No serial device found: plug in an adapter or link one in ports/.");
}

// Probes every port index and lists those that pass, after a leading "none". If ports 2 and 5 pass
// and 5 is current, the table holds {2, 5}, marked is 1, and list position 2 is selected. A
// current port that fails the probe leaves marked at -1, so "none" is selected. Refilling also
// resets picked, because the earlier choice belonged to the old list.
void fillPortList(ui::Handle window, int listId, PortChoice& choice, const SerialChannel& channel) {
    const ui::Handle list = ui::dlgItem(window, listId);
    ui::resetContent(list);
    choice.count = 0;
    choice.picked = false;
    const int current = channel.portIndex.load();
    int marked = -1;
    for (int index = 0; index < port::portCount; ++index) {
        if (!probePort(index)) continue;
        if (index == current) marked = choice.count;
        choice.index[static_cast<std::size_t>(choice.count++)] = index;
    }
    ui::addString(list, "none");
    for (int k = 0; k < choice.count; ++k) {
        std::array<char, port::displayNameSize> name{};
        port::displayName(choice.index[static_cast<std::size_t>(k)], name);
        ui::addString(list, name.data());
    }
    ui::setCurSel(list, current >= 0 ? marked + 1 : 0);
    std::array<char, port::refusalTextSize + 32> note{};
    if (choice.count == 0) whyNoPort(note);
    // With at least one port listed the note is still empty, which clears a reason left by an
    // earlier fill.
    ui::setWindowText(ui::dlgItem(window, setupPortNote), note.data());
}

// Needs a valid size, which apply checks first. The field is finally rewritten from the stored
// value, so a refused entry gives way to the previous one.
void applyMeasuredUlPerRev(ui::Handle window, int size) {
    const ui::Handle field = ui::dlgItem(window, setupUlPerRevField);
    std::array<char, fieldReadSize> text{};
    ui::getWindowText(field, text.data(), fieldReadSize);
    const auto at = static_cast<std::size_t>(size);
    if (!plainNumber(text.data())) {
        ui::messageBox(window, "Invalid ul/revolution value", "fyi");
    } else if (measuredUlPerRevInRange(size, text.data())) {
        // Rounded just as in the range check, so the number stored is the number that was tested.
        core.pumpSettings.measuredUlPerRev[at] = static_cast<float>(roundToSingle(parseDouble(text.data())));
    } else {
        ui::messageBox(window, ulPerRevOutOfRangeText, "Error");
    }
    showNumber(field, core.pumpSettings.measuredUlPerRev[at].load(), 4);
}

// The tick box is stored first and stands even if the number is refused; in that case the old
// backlash value stays and is put back in the field.
void applyBacklash(ui::Handle window) {
    core.pumpSettings.backlashEnabled = ui::isChecked(ui::dlgItem(window, setupBacklashEnable)) ? 1 : 0;
    const ui::Handle field = ui::dlgItem(window, setupBacklashField);
    std::array<char, fieldReadSize> text{};
    ui::getWindowText(field, text.data(), fieldReadSize);
    if (plainNumber(text.data())) {
        core.pumpSettings.backlashUl = parseDouble(text.data());
        return;
    }
    showNumber(field, core.pumpSettings.backlashUl.load(), 8);
    ui::messageBox(window, "Invalid backlash value", "fyi");
}

// Moves a channel to the selected port. The old port is closed before the new one is opened, so if
// the opening fails the channel is left with no port rather than its former one. Selecting the
// port already in use returns early and leaves the connection untouched.
void applyPort(ui::Handle window, int listId, const PortChoice& choice, SerialChannel& channel) {
    const int position = ui::curSel(ui::dlgItem(window, listId));
    // A list not filled yet names no port: the device keeps the one it has.
    if (position < 0 || position > choice.count) return;
    const int chosen = position == 0 ? -1 : choice.index[static_cast<std::size_t>(position - 1)];
    // The port the settings file named but could not be opened gives way only
    // to the operator's choice, not to the "none" shown in its place.
    if (choice.picked || chosen != channel.portIndex.load()) forgetUnopenedPort(channel);
    if (chosen == channel.portIndex.load()) return;
    // Either sign of a connection is enough, so a handle is closed even when the index already
    // says none.
    if (channel.portIndex.load() != -1 || channel.handle.load() != port::nullHandle) {
        // The channel loses the handle before it is closed, so it never holds one that has been
        // closed.
        closePort(swapHandle(channel, port::nullHandle));
        channel.portIndex = -1;
    }
    if (chosen == -1) return;
    const port::Handle opened = openPort(chosen, deviceBaudIndex);
    if (opened == port::nullHandle) return;
    channel.portIndex = chosen;
    swapHandle(channel, opened);
}

// The pump size is stored before the measured displacement, because the typed value is checked
// against and filed under the new size. Recalibration comes after all the settings it may depend
// on.
void apply(ui::Handle window) {
    std::array<char, settingsTextSize> before{};
    // Kept as a string of its own, to compare with the text taken after the changes and to pass to
    // the audit.
    const std::string previous(settingsText(before));
    if (const int box = ui::curSel(ui::dlgItem(window, setupGearboxList)); box >= 0) core.pumpSettings.gearbox = box;
    if (const int size = ui::curSel(ui::dlgItem(window, setupPumpSizeList)); size >= 0)
        core.pumpSettings.pumpSize = size;
    const int useMeasured = ui::isChecked(ui::dlgItem(window, setupUseMeasured)) ? 1 : 0;
    core.pumpSettings.useMeasuredUlPerRev = useMeasured;
    if (const int size = core.pumpSettings.pumpSize.load(); useMeasured != 0 && validSize(size))
        applyMeasuredUlPerRev(window, size);
    applyBacklash(window);
    applyPort(window, setupPumpPortList, screen.pumpPortChoice, core.pump);
    applyPort(window, setupValvePortList, screen.valvePortChoice, core.valve);
    recalibrate(useMeasured);
    // Saved at once, so a crash or a kill later loses nothing the operator applied.
    std::array<char, settingsTextSize> after{};
    const std::string_view now = settingsText(after);
    const std::string why = now == previous ? std::string() : writeSettingsFile();
    // Audited even when nothing changed; an empty reason then means no write was needed, otherwise
    // that the write succeeded.
    cmd::auditSettingsApplied(previous, now, why);
    if (!why.empty()) ui::messageBox(window, why.c_str(), "Error");
}

void close(ui::Handle window) {
    ui::destroyWindow(window);
    windowRegistry.setupWindow = ui::nullHandle;
}

// Changing the pump size or the measured box only refreshes the display; the settings wait for
// Apply.
ui::LResult command(ui::Handle window, int id, unsigned notification) {
    switch (id) {
    case setupApplyButton: apply(window); return 1;
    case setupPumpSizeList:
        if (notification == ui::CBN_SELCHANGE)
            showUlPerRev(window, ui::curSel(ui::dlgItem(window, setupPumpSizeList)),
                         ui::isChecked(ui::dlgItem(window, setupUseMeasured)));
        return 1;
    case setupPumpPortList:
    case setupValvePortList:
        if (notification == ui::CBN_SELCHANGE) (id == setupPumpPortList ? screen.pumpPortChoice : screen.valvePortChoice).picked = true;
        return 1;
    case setupUseMeasured:
        showMeasuredChoice(window, ui::curSel(ui::dlgItem(window, setupPumpSizeList)),
                           ui::isChecked(ui::dlgItem(window, setupUseMeasured)));
        return 1;
    case ui::IDCANCEL: close(window); return 1;
    default: return 0;
    }
}

ui::LResult user(ui::Handle window, unsigned code) {
    switch (code) {
    case msg::fillPumpPorts: fillPortList(window, setupPumpPortList, screen.pumpPortChoice, core.pump); return 1;
    case msg::fillValvePorts: fillPortList(window, setupValvePortList, screen.valvePortChoice, core.valve); return 1;
    case msg::showBacklash: showBacklash(window, 8); return 1;
    default: return 0;
    }
}

} // namespace

bool measuredUlPerRevInRange(int size, const char* text) {
    if (!validSize(size)) return false;
    const double value = roundToSingle(parseDouble(text));
    const double nominal = nominalUlPerRev[static_cast<std::size_t>(size)];
    const double tolerance = roundToSingle(nominal * 0.05);
    return value >= nominal - tolerance && value <= nominal + tolerance;
}

// Writes the proposal straight into the field, since showMeasuredChoice would show the stored
// value instead. An invalid size changes nothing.
void proposeMeasuredUlPerRev(ui::Handle setup, int size, double ulPerRev) {
    if (!validSize(size)) return;
    ui::setCurSel(ui::dlgItem(setup, setupPumpSizeList), size);
    ui::setCheck(ui::dlgItem(setup, setupUseMeasured), true);
    ui::setReadOnly(ui::dlgItem(setup, setupUlPerRevField), false);
    showNumber(ui::dlgItem(setup, setupUlPerRevField), ulPerRev, 4);
}

void proposeBacklash(ui::Handle setup, double backlashUl) {
    ui::setCheck(ui::dlgItem(setup, setupBacklashEnable), true);
    showNumber(ui::dlgItem(setup, setupBacklashField), backlashUl, 6);
}

ui::LResult setupWindowProc(ui::Handle window, unsigned message, ui::WParam wParam, ui::LParam) {
    switch (message) {
    case ui::WM_INITDIALOG:
        open(window);
        return 1;
    case ui::WM_COMMAND:
        return command(window, static_cast<int>(ui::lowWord(wParam)), ui::highWord(wParam));
    case ui::WM_USER:
        return user(window, ui::lowWord(wParam));
    default:
        return 0;
    }
}
