// A method as text: 99 rows of five short fields, exactly as a method file
// holds them and the Method window lists them.
#pragma once

#include <array>
#include <atomic>

#include "method/method_row.h"

struct MethodTable {
    std::array<MethodRow, methodRowCount> rows{};
    // Rows 0 .. stepCount-1 form the method; 99 while it is being edited.
    std::atomic<int> stepCount{0};
};

// Make room for an empty row at r; refused when r >= 98 or the last row is in use.
void insertRow(MethodTable& table, int r);
// Copy row r into a new row below it; refused like insertRow.
void duplicateRow(MethodTable& table, int r);
// Remove row r, emptying the last row; nothing happens for r >= 98.
void deleteRow(MethodTable& table, int r);
// Empty every row after the method and make all 99 rows editable.
void expandMethod(MethodTable& table);
// Drop empty and unusable rows, keeping the order, and recount stepCount.
void compactMethod(MethodTable& table);
// Whether a row of the method moves the pump (Aspirate, Dispense, Wash).
[[nodiscard]] bool methodMovesThePump(const MethodTable& table);
