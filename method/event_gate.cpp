#include "method/event_gate.h"

#include <algorithm>

#include "method/method_runner.h"
#include "method/method_table.h"
#include "method/step_record.h"
#include "pump/motion_state.h"

int rowWaitingForEvent() {
    const int count = std::min(methodTable.stepCount.load(), methodRowCount);
    const int step = currentStep.load();
    if (methodMode.load() != static_cast<int>(MethodMode::Active) || methodFinished.load() != 0 || count <= 0 ||
        motionState.pumpMoving.load() != 0 || waitCountdownMs.load() != 0 || step >= count)
        return 0;
    // The row the runner starts next; after the last one, the first again
    // (without a repetition to follow, the run has finished instead).
    const int next = step + 1 < count ? step + 1 : 0;
    return decodeMethodRow(methodTable.rows[static_cast<std::size_t>(next)]).eventGated ? next + 1 : 0;
}
