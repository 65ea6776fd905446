/*
 * Copies rows between the method table and the single shared working step; a row number outside
 * the table changes nothing.
 */
#include "core/working_step.h"

#include "core/core.h"
#include "method/step_record.h"

void decodeRow(int r) {
    if (r < 0 || r >= methodRowCount) return;
    const StepRecord step = decodeMethodRow(core.methodTable.rows[static_cast<std::size_t>(r)]);
    // A valve row counts as flow 0, whatever flow was decoded.
    core.currentFlowUlPerSec.store(isValveKind(step.kind) ? 0.0 : step.flowUlPerSec);
    core.workingStep = step;
}

void encodeRow(int r) {
    if (r < 0 || r >= methodRowCount) return;
    encodeMethodRow(core.workingStep, core.methodTable.rows[static_cast<std::size_t>(r)]);
}

void compactLoadedMethod() {
    decodeRow(0);
    compactMethod(core.methodTable);
}
