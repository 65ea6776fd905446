#include "method/event_gate.h"

#include <algorithm>

#include "method/method_runner.h"
#include "method/method_table.h"

int rowWaitingForEvent() {
    if (methodMode.load() != static_cast<int>(MethodMode::Active) || waitingForEvent.load() == 0) return 0;
    // The row the runner found gated: the next one, after the last the first again.
    const int count = std::min(methodTable.stepCount.load(), methodRowCount);
    const int next = currentStep.load() + 1;
    return (next < count ? next : 0) + 1;
}
