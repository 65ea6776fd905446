#include "core/event_gate.h"

#include <algorithm>

#include "core/core.h"
#include "core/method_runner.h"
#include "method/method_table.h"

int rowWaitingForEvent() {
    if (core.methodMode.load() != static_cast<int>(MethodMode::Active) || core.waitingForEvent.load() == 0) return 0;
    // The row the runner found gated: the next one, after the last the first again.
    const int count = std::min(core.methodTable.stepCount.load(), methodRowCount);
    const int next = core.currentStep.load() + 1;
    return (next < count ? next : 0) + 1;
}
