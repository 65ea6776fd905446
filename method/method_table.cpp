#include "method/method_table.h"

#include <algorithm>

#include "core/core.h"
#include "core/working_step.h"
#include "method/step_record.h"


void setField(MethodField& field, std::string_view text) {
    field.fill('\0');
    const auto kept = std::min(text.size(), field.size() - 1);
    std::copy_n(text.data(), kept, field.data());
}

namespace {

bool canShiftDown(int r) {
    return r >= 0 && r < lastMethodRow && core.methodTable.rows[lastMethodRow].action[0] == '\0';
}

// Rows r .. 97 move down one place; the empty last row is overwritten.
void shiftDown(int r) {
    auto& rows = core.methodTable.rows;
    std::copy_backward(rows.begin() + r, rows.begin() + lastMethodRow, rows.begin() + methodRowCount);
}

} // namespace

void insertRow(int r) {
    if (!canShiftDown(r)) return;
    shiftDown(r);
    core.methodTable.rows[static_cast<std::size_t>(r)] = MethodRow{};
}

void duplicateRow(int r) {
    if (!canShiftDown(r)) return;
    shiftDown(r);
}

void deleteRow(int r) {
    if (r < 0 || r >= lastMethodRow) return;
    auto& rows = core.methodTable.rows;
    std::copy(rows.begin() + r + 1, rows.end(), rows.begin() + r);
    rows[lastMethodRow] = MethodRow{};
}

void expandMethod() {
    const int count = std::clamp(core.methodTable.stepCount.load(), 0, methodRowCount);
    std::fill(core.methodTable.rows.begin() + count, core.methodTable.rows.end(), MethodRow{});
    core.methodTable.stepCount.store(methodRowCount);
}

void compactMethod() {
    int count = 0;
    for (int r = lastMethodRow; r >= 0; --r) {
        decodeRow(r);
        if (isRunnableStep(core.workingStep)) {
            ++count;
        } else {
            deleteRow(r);
        }
    }
    core.methodTable.stepCount.store(count);
}

bool methodMovesThePump() {
    const int count = std::min(core.methodTable.stepCount.load(), methodRowCount);
    for (int r = 0; r < count; ++r) {
        const StepKind kind = decodeMethodRow(core.methodTable.rows[static_cast<std::size_t>(r)]).kind;
        if (kind == StepKind::Aspirate || kind == StepKind::Dispense || kind == StepKind::Wash) return true;
    }
    return false;
}
