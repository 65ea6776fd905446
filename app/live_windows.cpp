#include "app/live_windows.h"

#include "app/live_post.h"
#include "app/messages.h"
#include "app/window_registry.h"
#include "core/communication_cycle.h"
#include "core/core.h"
#include "core/lamp_state.h"
#include "core/method_runner.h"
#include "core/motion.h"
#include "core/motion_state.h"
#include "core/unreported_move.h"
#include "core/valve_confirmation.h"
#include "pump/motion_evidence.h"
#include "pump/pump_settings.h"
#include "serial/channel.h"
#include "serial/reconnect.h"
#include "windows/method_window.h"
#include "windows/settings_summary.h"

namespace {

int summaryCycleCounter = 0;
int summaryVersion = 0; // 0 before the first rebuild

// What the Status window shows: the pump's speed.
struct SpeedShown {
    int moving = 0;
    int pumpSize = 0;
    double flowUlPerSec = 0;
    bool operator==(const SpeedShown&) const = default;
};

// What the lamps and the pump state line show: the lamp, and whether the
// controller reported the start of the motion issued (a move sent becomes
// "moving" with no change of lamp).
struct PumpShown {
    int lamp = 0;
    int moving = 0;
    int startReported = 0;
    bool operator==(const PumpShown&) const = default;
};
LivePost<PumpShown> methodLamps;
LivePost<PumpShown> testLamps;
LivePost<SpeedShown> statusSpeed;
LivePost<int> testSummary;
LivePost<int> methodSummary;
// The Calibrate window tells the operator to weigh once the pump stopped.
LivePost<PumpShown> calibrateMotion;
// The main window keeps the note that the pump is in motion: told of each
// change of what the program did to the pump's motion.
unsigned motionChangesTold = 0;

// What the step list's selection and the status line follow: the row, the
// mode that decides whether the window follows it at all, and whether the run
// waits for Event or has finished.
struct SelectionShown {
    int step = -1;
    MethodMode mode = MethodMode::None;
    int waiting = 0;
    int finished = 0;
    bool operator==(const SelectionShown&) const = default;
};
LivePost<SelectionShown> selectionPost;

// What may have become a fault for a run with nobody watching: the main
// window looks whenever it changed, and once a second besides.
struct FaultSigns {
    unsigned timeouts = 0;
    unsigned unconfirmed = 0;
    unsigned endsNotReported = 0;
    bool pumpGone = false;
    bool valveGone = false;
    bool operator==(const FaultSigns&) const = default;
};
LivePost<FaultSigns> faultWatchPost;

void tellMotionChanges() {
    const unsigned changes = motionEvidence.changes.load();
    if (changes != motionChangesTold && msg::postUser(windowRegistry.mainWindow.load(), msg::pumpMotionChanged))
        motionChangesTold = changes;
}

SpeedShown currentSpeedShown() {
    return {core.motionState.pumpMoving.load(), core.pumpSettings.pumpSize.load(), core.currentFlowUlPerSec.load()};
}

// The runner's share: the row it started and the watch on a run nobody watches.
void showRunnerState(bool heartbeat) {
    const ui::Handle methodWindow = windowRegistry.methodWindow.load();
    if (methodWindow == ui::nullHandle) return;
    const MethodMode mode = currentMethodMode();
    if (mode == MethodMode::Active && core.unattendedRun.load() != 0)
        faultWatchPost.post(windowRegistry.mainWindow.load(), msg::watchUnattendedRun,
                            FaultSigns{core.pump.timeouts.load() + core.valve.timeouts.load(), unconfirmedValveMoves(),
                                       movesEndNotReported(), deviceGone(core.pump), deviceGone(core.valve)},
                            heartbeat);
    if (mode != MethodMode::Editing)
        selectionPost.post(methodWindow, methodSelectRow,
                           SelectionShown{core.currentStep.load(), mode, core.waitingForEvent.load(), core.methodFinished.load()},
                           heartbeat);
}

} // namespace

void showLiveState(bool heartbeat) {
    showRunnerState(heartbeat);
    tellMotionChanges();
    const PumpShown shown{core.lampState.load(), core.motionState.pumpMoving.load(), core.motorStartReported.load()};
    methodLamps.post(windowRegistry.methodWindow.load(), msg::repaintLamps, shown, heartbeat);
    testLamps.post(windowRegistry.testWindow.load(), msg::repaintLamps, shown, heartbeat);
    statusSpeed.post(windowRegistry.statusWindow.load(), msg::repaintLamps, currentSpeedShown(), heartbeat);
    calibrateMotion.post(windowRegistry.calibrateWindow.load(), msg::repaintLamps, shown, heartbeat);
    // The Run view plots against time: each pass is news to it.
    msg::postUser(windowRegistry.runViewWindow.load(), msg::repaintLamps);

    const int passesBefore = summaryCycleCounter++;
    const bool rebuildPass = passesBefore >= summaryPassInterval - 1;
    if (rebuildPass) {
        summaryCycleCounter = 0;
        if (rebuildSettingsSummary() || summaryVersion == 0) ++summaryVersion;
    }
    if (summaryVersion == 0 || !(rebuildPass || heartbeat)) return;
    testSummary.post(windowRegistry.testWindow.load(), msg::showSummary, summaryVersion, heartbeat);
    methodSummary.post(windowRegistry.methodWindow.load(), msg::showSummary, summaryVersion, heartbeat);
}

void forgetLiveWindows() {
    summaryCycleCounter = 0;
    summaryVersion = 0;
    for (LivePost<int>* post : {&testSummary, &methodSummary}) post->forget();
    for (LivePost<PumpShown>* post : {&methodLamps, &testLamps, &calibrateMotion}) post->forget();
    statusSpeed.forget();
}

bool liveWindowsShowRunTime() { return windowRegistry.runViewWindow.load() != ui::nullHandle; }
