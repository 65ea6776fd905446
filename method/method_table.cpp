/*
 * Edits a method in place as a fixed array of rows in which the steps in use are the first
 * stepCount. expandMethod opens the whole array for editing; the row edits then shift rows without
 * touching stepCount. compactMethod closes the gaps afterwards and sets the count again.
 */
#include "method/method_table.h"

#include <algorithm>

#include "method/step_record.h"

namespace {

bool canShiftDown(const MethodTable& table, int r) {
    return r >= 0 && r < lastMethodRow && table.rows[lastMethodRow].action[0] == '\0';
}

// Rows r .. 97 move down one place; the empty last row is overwritten.
void shiftDown(MethodTable& table, int r) {
    auto& rows = table.rows;
    // The ranges overlap, so the copy runs from the end; a forward copy would repeat row r all the
    // way down.
    std::copy_backward(rows.begin() + r, rows.begin() + lastMethodRow, rows.begin() + methodRowCount);
}

} // namespace

void insertRow(MethodTable& table, int r) {
    if (!canShiftDown(table, r)) return;
    shiftDown(table, r);
    table.rows[static_cast<std::size_t>(r)] = MethodRow{};
}

void duplicateRow(MethodTable& table, int r) {
    if (!canShiftDown(table, r)) return;
    // The shift leaves row r as it was, so rows r and r + 1 now hold the same text.
    shiftDown(table, r);
}

void deleteRow(MethodTable& table, int r) {
    if (r < 0 || r >= lastMethodRow) return;
    auto& rows = table.rows;
    std::copy(rows.begin() + r + 1, rows.end(), rows.begin() + r);
    rows[lastMethodRow] = MethodRow{};
}

void expandMethod(MethodTable& table) {
    // Once expanded the count is 99, so a second call empties nothing.
    const int count = std::clamp(table.stepCount.load(), 0, methodRowCount);
    std::fill(table.rows.begin() + count, table.rows.end(), MethodRow{});
    table.stepCount.store(methodRowCount);
}

void compactMethod(MethodTable& table) {
    int count = 0;
    // Going upwards, a deletion moves only rows already judged. An unusable last row cannot be
    // deleted, but it is not counted either.
    for (int r = lastMethodRow; r >= 0; --r) {
        if (isRunnableStep(decodeMethodRow(table.rows[static_cast<std::size_t>(r)]))) {
            ++count;
        } else {
            deleteRow(table, r);
        }
    }
    table.stepCount.store(count);
}

bool methodMovesThePump(const MethodTable& table) {
    const int count = std::min(table.stepCount.load(), methodRowCount);
    for (int r = 0; r < count; ++r) {
        // Only the kind is asked, so a pump row with zero volume counts too.
        const StepKind kind = decodeMethodRow(table.rows[static_cast<std::size_t>(r)]).kind;
        if (kind == StepKind::Aspirate || kind == StepKind::Dispense || kind == StepKind::Wash) return true;
    }
    return false;
}
