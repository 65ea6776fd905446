/*
 * Turns the dialog's messages into method commands and shows the shared state in core on its
 * controls. Clicks pass through command() to the cmd functions, whose refusals are handed to a
 * box, or to the edit panel. Posted WM_USER codes pass through userMessage(), which reads core
 * when the post arrives, not when it was sent. Entering and leaving Edit mode switch the list
 * between the expanded table and the compacted method, so mode, currentStep and list must change
 * together.
 */
#include "windows/method_window.h"

#include <array>
#include <cstdio>
#include <string_view>

#include "app/messages.h"
#include "app/remote_control.h"
#include "app/window_registry.h"
#include "command/commands.h"
#include "command/refusal_box.h"
#include "core/core.h"
#include "core/event_gate.h"
#include "core/lamp_state.h"
#include "core/method_runner.h"
#include "core/working_step.h"
#include "method/method_file.h"
#include "method/method_table.h"
#include "windows/method_edit_panel.h"
#include "windows/method_step_list.h"
#include "windows/pump_state_line.h"
#include "windows/screen_state.h"
#include "windows/settings_summary.h"
#include "windows/shown_lamp.h"
#include "windows/valve_state_line.h"

namespace {

constexpr ui::Color litColour{0, 255, 0};
constexpr ui::Color unlitColour{255, 255, 255};
// The box around all the lamps: the last one starts at 418, 126 and is 10 wide and high, which
// gives 428 and 136. A lamp moved outside it would not be repainted on a state change.
constexpr ui::Rect lampArea{344, 75, 428, 136};

struct Lamp {
    int left, top;
    int litBy; // the LampState that lights it; 0 for none
};
// The Valve lamp has no LampState of its own and is never lit.
constexpr std::array<Lamp, 6> lamps{{
    {344, 75, static_cast<int>(LampState::Ready)},
    {344, 92, static_cast<int>(LampState::Waiting)},
    {418, 75, static_cast<int>(LampState::Dispensing)},
    {418, 92, static_cast<int>(LampState::Aspirating)},
    {418, 109, static_cast<int>(LampState::Washing)},
    {418, 126, 0},
}};

// Indexed by the number in core.methodMode, so the order must follow the values of MethodMode.
constexpr std::array<std::string_view, 4> modeNames{"none", "Idle", "Active", "Editing"};

ui::Handle item(ui::Handle window, int id) { return ui::dlgItem(window, id); }

void paintLamps(ui::Handle window) {
    const int state = shownLampState();
    for (const Lamp& lamp : lamps) {
        // The test for 0 keeps the Valve lamp dark even when the shown state is 0 itself.
        const bool lit = lamp.litBy != 0 && lamp.litBy == state;
        ui::drawRectangle(window, {lamp.left, lamp.top, lamp.left + 10, lamp.top + 10}, lit ? litColour : unlitColour);
    }
}

// Outlives one opening of the window, so opening() makes it forget what it saw before.
LampRepaintRequest lampRepaint;

void opening(ui::Handle window) {
    lampRepaint.forget();
    core.methodModified.store(0);
    screen.closeAfterSave.store(0);
    core.repeatBoxTicked.store(0);
    core.currentStep.store(-1);
    ui::setFixedPitchFont(item(window, methodctl::stepList));
    ui::setFixedPitchFont(item(window, methodctl::columnHeads));
    ui::setFixedPitchFont(item(window, methodctl::rowNumber));
    msg::postUser(windowRegistry.mainWindow.load(), msg::measureMethodWindow);
    // The order of the posts matters: rebuildList sets the mode to Idle, and startEditing, reached
    // by the edit command posted last, does nothing in a mode other than Idle.
    msg::postUser(window, msg::rebuildList);
    msg::postUser(window, msg::showFileTitle);
    // A method never saved is new: straight into Edit mode.
    if (core.methodFileTitle[0] == '\0') msg::postCommand(window, methodctl::edit);
}

void showFileTitle(ui::Handle window) {
    const std::string_view title = core.methodFileTitle.data();
    ui::setWindowText(window, remoteTitle(title));
    std::array<char, 96> name{};
    // Cut at the first dot, so "rinse.a.b" shows as "rinse"; without a dot find gives npos and the
    // whole title stays.
    const std::string_view stem = title.substr(0, title.find('.'));
    std::snprintf(name.data(), name.size(), "Method: %.*s", static_cast<int>(stem.size()), stem.data());
    ui::setWindowText(item(window, methodctl::name), name.data());
}

// A run that stands still says what it waits for and what to press.
void showMode(ui::Handle window) {
    // The first case that fits wins: a finished run says so even if it is also held, and the wait
    // for Event shows only when neither applies.
    const int mode = core.methodMode.load();
    std::array<char, 64> text{};
    if (mode == static_cast<int>(MethodMode::Active) && core.methodFinished.load() != 0) {
        std::snprintf(text.data(), text.size(), "Status: finished: press Reset");
    } else if (mode == static_cast<int>(MethodMode::Active) && core.methodHeld.load() != 0) {
        std::snprintf(text.data(), text.size(), "Status: paused: press Run to go on");
    } else if (const int gate = rowWaitingForEvent(); gate > 0) {
        std::snprintf(text.data(), text.size(), "Status: waiting for Event at row %d: press Event", gate);
    } else {
        // A number outside 0 to 3 gives an empty name instead of reading past the array.
        const std::string_view name = mode >= 0 && mode < static_cast<int>(modeNames.size())
                                          ? modeNames[static_cast<std::size_t>(mode)]
                                          : "";
        std::snprintf(text.data(), text.size(), "Status: %.*s", static_cast<int>(name.size()), name.data());
    }
    const ui::Handle line = item(window, methodctl::status);
    if (ui::windowText(line) != text.data()) ui::setWindowText(line, text.data());
}

// The row the run is at: the one that waits for Event, else the one started last.
int rowShown() {
    const int gate = rowWaitingForEvent();
    return gate > 0 ? gate - 1 : core.currentStep.load();
}

void showSummary(ui::Handle window) {
    std::array<char, settingsSummarySize> text{};
    copySettingsSummary(text.data(), static_cast<int>(text.size()));
    ui::setWindowText(item(window, methodctl::summary), text.data());
}

void startEditing(ui::Handle window) {
    if (currentMethodMode() == MethodMode::Active) {
        ui::messageBox(window, "Please click on Reset before editing", "fyi");
        return;
    }
    // What remains besides Idle, such as a second Edit while already editing, is ignored without a
    // message.
    if (currentMethodMode() != MethodMode::Idle) return;
    // Set on entering Edit mode, before a field has changed; endEditing does not clear it.
    core.methodModified.store(1);
    // Expanded before the list is rebuilt, because the list now shows methodRowCount rows and not
    // just stepCount.
    expandMethod(core.methodTable);
    rebuildMethodList(window, methodRowCount);
    setMethodMode(MethodMode::Editing);
    msg::postUser(windowRegistry.mainWindow.load(), msg::methodWindowTall);
    // Stored before the refresh is posted, since the panel shows the row currentStep names.
    core.currentStep.store(0);
    msg::postUser(window, msg::refreshEditPanel);
}

void endEditing(ui::Handle window) {
    if (currentMethodMode() != MethodMode::Editing) return;
    setMethodMode(MethodMode::Idle);
    core.currentStep.store(-1);
    // Compacted before stepCount is read, so the list gets the count that holds after editing: 5
    // gives rows 0 to 4.
    compactLoadedMethod();
    rebuildMethodList(window, core.methodTable.stepCount.load());
    msg::postUser(windowRegistry.mainWindow.load(), msg::methodWindowShort);
}

void closing(ui::Handle window) {
    // The operator closes with a second Close once editing has ended.
    if (currentMethodMode() == MethodMode::Editing) {
        msg::postCommand(window, methodctl::endEdit);
        return;
    }
    // Asks first without discarding; only the unsavedChanges answer leads to the question box, and
    // other results go straight to showRefusal below.
    cmd::Result result = cmd::closeMethod(cmd::Unsaved::Ask);
    if (result.code == cmd::code::unsavedChanges) {
        const int answer = ui::messageBox(window, result.text, result.caption, ui::BoxButtons::YesNoCancel);
        if (answer == ui::IDYES) {
            // The save closes the window once the file is written.
            screen.closeAfterSave.store(1);
            msg::postCommand(windowRegistry.mainWindow.load(), msg::cmdSaveMethod);
            return;
        }
        // Cancel, or a box closed without a choice, leaves the method and the window as they are.
        if (answer != ui::IDNO) return;
        result = cmd::closeMethod(cmd::Unsaved::Discard);
    }
    cmd::showRefusal(result, window);
}

// Outside Edit mode the list follows the runner, not the operator.
void stepListChanged(ui::Handle window) {
    const ui::Handle list = item(window, methodctl::stepList);
    if (currentMethodMode() == MethodMode::Editing) {
        // The line index serves as the row index because the list is kept in row order.
        core.currentStep.store(ui::curSel(list));
        msg::postUser(window, msg::refreshEditPanel);
    } else {
        // Undoes the operator's click by selecting the run's row again.
        ui::setCurSel(list, rowShown());
    }
}

// The range 4001 to 4099 blocked during editing includes Repeat, whose tick is stored before that
// test. End Edit (4100), the panel's controls, the list (4200) and Close (4201) lie above it and
// keep working, so a new control's id decides whether it works in Edit mode.
void command(ui::Handle window, int id, unsigned notification) {
    // The box ticks itself whatever the mode; the runner follows it.
    if (id == methodctl::repeat) core.repeatBoxTicked.store(ui::isChecked(item(window, methodctl::repeat)) ? 1 : 0);
    // Run, Reset, Event and Edit have no meaning while the panel is open.
    if (id >= 4001 && id <= 4099 && currentMethodMode() == MethodMode::Editing) return;
    const bool clicked = notification == ui::BN_CLICKED;
    switch (id) {
    case methodctl::run:
        if (clicked) cmd::showRefusal(cmd::runMethod(std::nullopt), window);
        return;
    case methodctl::reset:
        if (clicked) cmd::showRefusal(cmd::resetMethod(), window);
        return;
    case methodctl::event:
        if (clicked) cmd::showRefusal(cmd::methodEvent(), window);
        return;
    case methodctl::edit:
        if (clicked) startEditing(window);
        return;
    case methodctl::endEdit:
        if (clicked) endEditing(window);
        return;
    case methodctl::close:
    // Escape and the title bar's close button reach a dialog as IDCANCEL, so they take the same
    // path as Close.
    case ui::IDCANCEL:
        if (clicked) closing(window);
        return;
    case methodctl::stepList:
        if (notification == ui::LBN_SELCHANGE) stepListChanged(window);
        return;
    default:
        editPanelCommand(window, id, notification);
        return;
    }
}

ui::LResult userMessage(ui::Handle window, unsigned code) {
    switch (code) {
    case msg::rebuildList:
        rebuildMethodList(window, core.methodTable.stepCount.load());
        // Idle is set only after the list is filled; this also ends whatever mode was set before.
        setMethodMode(MethodMode::Idle);
        return 0;
    case msg::showFileTitle:
        showFileTitle(window);
        return 0;
    case msg::showMode:
        showMode(window);
        return 0;
    case msg::repaintLamps:
        // Only a changed lamp state costs a repaint, without erasing, as the squares are drawn
        // over. The two state lines are looked at on every such message, since they can change
        // while the lamps do not.
        if (lampRepaint.stateChanged(shownLampState())) ui::invalidateRect(window, &lampArea, false);
        showPumpStateLine(window, methodctl::pumpState);
        showValveStateLine(window, methodctl::valveState);
        return 0;
    case msg::refreshEditPanel:
        fillEditPanel(window);
        return 0;
    case msg::showSummary:
        showSummary(window);
        return 0;
    case methodSelectRow: {
        // The row as it is now: a post queued before a Reset must not bring
        // the old row back.
        const ui::Handle list = item(window, methodctl::stepList);
        const int row = rowShown();
        // Selecting only on a difference spares the list a redraw; in Edit mode the selection
        // belongs to the operator.
        if (currentMethodMode() != MethodMode::Editing && ui::curSel(list) != row) ui::setCurSel(list, row);
        showMode(window);
        return 0;
    }
    default:
        return 0;
    }
}

} // namespace

ui::LResult methodWindowProc(ui::Handle window, unsigned message, ui::WParam wParam, ui::LParam) {
    switch (message) {
    case ui::WM_INITDIALOG:
        opening(window);
        // Filled here so that the lines are not empty until the first repaintLamps message.
        showPumpStateLine(window, methodctl::pumpState);
        showValveStateLine(window, methodctl::valveState);
        return 1;
    case ui::WM_PAINT:
        paintLamps(window);
        return 0;
    case ui::WM_COMMAND:
        command(window, static_cast<int>(ui::lowWord(wParam)), ui::highWord(wParam));
        return 0;
    case ui::WM_USER:
        return userMessage(window, ui::lowWord(wParam));
    default:
        return 0;
    }
}
