/*
 * Moves one method row between the table and the edit controls, with core.workingStep as the copy
 * in between. fillEditPanel decodes the current row into it and sets the controls;
 * editPanelCommand takes a control's notification, changes the matching field and encodes the
 * whole copy back into the row. Setting a text field raises a change notification too, so filling
 * the panel runs back through editPanelCommand, and the row must be decoded before the controls
 * are set. Row buttons change the table or the current row, then post a refresh. Both entry points
 * work on a row only in Editing mode.
 */
#include "windows/method_edit_panel.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string_view>

#include "app/messages.h"
#include "core/calibration.h"
#include "core/core.h"
#include "core/method_runner.h"
#include "core/motion.h"
#include "core/working_step.h"
#include "method/method_table.h"
#include "method/step_record.h"
#include "settings/number_text.h"
#include "windows/method_step_list.h"
#include "windows/method_window.h"
#include "windows/typed_number.h"

namespace {

constexpr std::array<std::string_view, 3> directionNames{"Short", "CW", "CCW"};

ui::Handle item(ui::Handle window, int id) { return ui::dlgItem(window, id); }

double fieldValue(ui::Handle window, int id) { return readTypedField(item(window, id), 64).value; }

void takeVolume(ui::Handle window) {
    const TypedNumber typed = readTypedField(item(window, methodctl::volume), 64);
    core.workingStep.volumeUl = typed.value;
    showReadAs(item(window, methodctl::volumeReadAs), typed, typed.value, "µL");
}

void showNumber(ui::Handle window, int id, double value, int decimals) {
    std::array<char, 64> text{};
    formatFixed(text, value, decimals);
    ui::setWindowText(item(window, id), text.data());
}

// A list index plus 1 is the stored position or direction, so the order of the strings matters: A
// is 1, B is 2, CCW is 3. Refilling drops the selection, so callers set it afterwards.
void fillPositions(ui::Handle window, StepKind kind) {
    const ui::Handle positions = item(window, methodctl::position);
    const ui::Handle directions = item(window, methodctl::direction);
    ui::resetContent(positions);
    ui::resetContent(directions);
    if (kind == StepKind::MultiValve) {
        for (int p = 1; p <= 16; ++p) {
            std::array<char, 4> text{};
            std::snprintf(text.data(), text.size(), "%d", p);
            ui::addString(positions, text.data());
        }
        for (std::string_view name : directionNames) ui::addString(directions, name);
    } else {
        ui::addString(positions, "A");
        ui::addString(positions, "B");
        ui::addString(directions, directionNames[0]);
    }
}

// Choosing a valve kind starts the row at position 1, the short way.
void chooseValveKind(ui::Handle window, StepKind kind) {
    core.workingStep.kind = kind;
    fillPositions(window, kind);
    ui::setCurSel(item(window, methodctl::position), 0);
    ui::setCurSel(item(window, methodctl::direction), 0);
    core.workingStep.valvePosition = 1;
    core.workingStep.valveDirection = 1;
}

// Cuts to whole milliseconds and clamps to the range of int32: 1.2345 s gives 1234, and 3000000 s,
// which is 3000000000 ms, gives INT32_MAX.
std::int32_t waitMsFromSeconds(double seconds) {
    const double ms = std::trunc(seconds * 1000.0);
    // Negated so that NaN, for which the comparison is false, returns here instead of reaching the
    // cast, where it would be undefined.
    if (!(ms > -2147483648.0)) return INT32_MIN;
    if (!(ms < 2147483647.0)) return INT32_MAX;
    return static_cast<std::int32_t>(ms);
}

// The rate field never holds more than the pump can deliver: a larger value
// is replaced by the limit, and that replacement is then taken as the rate.
// False when the field was replaced.
bool takeRate(ui::Handle window) {
    const double rate = fieldValue(window, methodctl::rate);
    const double limit = calibration().maxFlowUlPerMin;
    if (rate > limit) {
        // Cut, not rounded: a limit of 1500.8 is written as 1500, while 1501 would again be above
        // the limit and be replaced again on its own change notification.
        showNumber(window, methodctl::rate, std::trunc(limit), 0);
        return false;
    }
    // The field is per minute, the step per second: 120 is stored as 2.
    core.workingStep.flowUlPerSec = rate / 60.0;
    core.currentFlowUlPerSec.store(core.workingStep.flowUlPerSec);
    return true;
}

// Applies one panel control to workingStep; false when the row is not to be
// written back.
bool applyPanelControl(ui::Handle window, int id, unsigned notification) {
    const bool clicked = notification == ui::BN_CLICKED;
    const bool changed = notification == ui::EN_CHANGE;
    const bool chosen = notification == ui::CBN_SELCHANGE;
    // Only the button that gets checked changes the kind; a click that leaves its button unchecked
    // writes nothing.
    const bool on = clicked && ui::isChecked(item(window, id));
    switch (id) {
    case methodctl::aspirate:
        if (on) core.workingStep.kind = StepKind::Aspirate;
        return on;
    case methodctl::dispense:
        if (on) core.workingStep.kind = StepKind::Dispense;
        return on;
    case methodctl::wash:
        if (on) core.workingStep.kind = StepKind::Wash;
        return on;
    case methodctl::multiPosition:
        if (on) chooseValveKind(window, StepKind::MultiValve);
        return on;
    case methodctl::twoPosition:
        if (on) chooseValveKind(window, StepKind::TwoPosValve);
        return on;
    case methodctl::volume:
        if (changed) takeVolume(window);
        return changed;
    case methodctl::rate:
        // After a replacement the row is left alone here, because workingStep was not given the
        // too large rate; the notification from the replaced text does the writing.
        return changed && takeRate(window);
    case methodctl::wait:
        if (changed) core.workingStep.waitMs = waitMsFromSeconds(fieldValue(window, id));
        return changed;
    case methodctl::eventGate:
        if (clicked) core.workingStep.eventGated = ui::isChecked(item(window, id));
        return clicked;
    case methodctl::position:
        if (chosen) core.workingStep.valvePosition = ui::curSel(item(window, id)) + 1;
        return chosen;
    case methodctl::direction:
        if (chosen) core.workingStep.valveDirection = ui::curSel(item(window, id)) + 1;
        return chosen;
    default:
        return false;
    }
}

void rowCommand(ui::Handle window, int id) {
    const int step = core.currentStep.load();
    // Taken before the table changes, so rebuildMethodList receives the row count from before the
    // insert, duplicate or remove.
    const int count = core.methodTable.stepCount.load();
    switch (id) {
    case methodctl::up:
        // At the first row, as at the last one for down, the command returns without posting a
        // refresh.
        if (step > 0) core.currentStep.store(step - 1);
        else return;
        break;
    case methodctl::down:
        if (step < count - 1) core.currentStep.store(step + 1);
        else return;
        break;
    case methodctl::insert:
        insertRow(core.methodTable, step);
        rebuildMethodList(window, count);
        break;
    case methodctl::duplicate:
        duplicateRow(core.methodTable, step);
        rebuildMethodList(window, count);
        break;
    case methodctl::remove:
        deleteRow(core.methodTable, step);
        rebuildMethodList(window, count);
        break;
    default:
        return;
    }
    // Posted, so the panel is refreshed after this command has returned.
    msg::postUser(window, msg::refreshEditPanel);
}

bool isRowCommand(int id) {
    return id == methodctl::up || id == methodctl::down || id == methodctl::insert || id == methodctl::duplicate ||
           id == methodctl::remove;
}

bool isPanelControl(int id) {
    // The range test needs the ids from aspirate to eventGate to stay in one block; an id inside
    // it that applyPanelControl does not know is taken as handled but changes nothing.
    return (id >= methodctl::aspirate && id <= methodctl::eventGate) || id == methodctl::position ||
           id == methodctl::direction;
}

} // namespace

void fillEditPanel(ui::Handle window) {
    const int step = core.currentStep.load();
    if (currentMethodMode() != MethodMode::Editing || step < 0 || step > lastMethodRow) return;
    const ui::Handle list = item(window, methodctl::stepList);
    if (ui::curSel(list) != step) ui::setCurSel(list, step);
    decodeRow(step);

    std::array<char, 4> number{};
    std::snprintf(number.data(), number.size(), "%d", step + 1);
    ui::setWindowText(item(window, methodctl::rowNumber), number.data());

    const StepKind kind = core.workingStep.kind;
    ui::setCheck(item(window, methodctl::aspirate), kind == StepKind::Aspirate);
    ui::setCheck(item(window, methodctl::dispense), kind == StepKind::Dispense);
    ui::setCheck(item(window, methodctl::wash), kind == StepKind::Wash);
    ui::setCheck(item(window, methodctl::multiPosition), kind == StepKind::MultiValve);
    ui::setCheck(item(window, methodctl::twoPosition), kind == StepKind::TwoPosValve);

    // Every text set below also writes the shown value back into the row.
    if (kind == StepKind::None) {
        ui::resetContent(item(window, methodctl::position));
        ui::resetContent(item(window, methodctl::direction));
        ui::setCheck(item(window, methodctl::eventGate), false);
        ui::setWindowText(item(window, methodctl::volume), "");
        ui::setWindowText(item(window, methodctl::rate), "");
        ui::setWindowText(item(window, methodctl::wait), "");
        return;
    }
    if (kind == StepKind::MultiValve || kind == StepKind::TwoPosValve) {
        fillPositions(window, kind);
        // The reverse of the plus 1 in applyPanelControl.
        ui::setCurSel(item(window, methodctl::position), core.workingStep.valvePosition - 1);
        ui::setCurSel(item(window, methodctl::direction), core.workingStep.valveDirection - 1);
    } else {
        // Each write-back encodes all of workingStep, so the fields whose controls are not yet set
        // must already hold the decoded values.
        showNumber(window, methodctl::volume, core.workingStep.volumeUl, 4);
        // Back to the per-minute figure that takeRate divides: 2.5 is shown as 150.
        showNumber(window, methodctl::rate, 60.0 * core.workingStep.flowUlPerSec, 0);
    }
    std::array<char, 16> wait{};
    std::snprintf(wait.data(), wait.size(), "%d", static_cast<int>(core.workingStep.waitMs / 1000));
    ui::setWindowText(item(window, methodctl::wait), wait.data());
    ui::setCheck(item(window, methodctl::eventGate), core.workingStep.eventGated);
}

bool editPanelCommand(ui::Handle window, int id, unsigned notification) {
    const bool rowButton = isRowCommand(id);
    if (!rowButton && !isPanelControl(id)) return false;
    // Only Edit mode has a row to work on; a running method is never touched.
    const int step = core.currentStep.load();
    // True tells the caller that the id belongs to the panel, even when nothing is done because
    // the mode or row does not fit.
    if (currentMethodMode() != MethodMode::Editing || step < 0 || step > lastMethodRow) return true;
    if (rowButton) {
        if (notification == ui::BN_CLICKED) rowCommand(window, id);
        return true;
    }
    if (applyPanelControl(window, id, notification)) {
        // The row is encoded first, so the list line is refreshed from the new contents.
        encodeRow(step);
        refreshMethodRow(window, step);
    }
    return true;
}
