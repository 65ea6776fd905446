#include "core/controller_init.h"

#include <algorithm>
#include <mutex>
#include <string>

#include "core/calibration.h"
#include "core/core.h"
#include "core/unreported_move.h"
#include "events/cycle_wake.h"
#include "events/notices.h"
#include "pump/pump_settings.h"
#include "serial/channel.h"
#include "serial/device_events.h"


bool pumpInitialised() {
    const port::Handle handle = core.pump.handle.load();
    return handle != port::nullHandle && core.initialisedPumpHandle.load() == handle;
}

namespace {

// A port that hung up and came back, or another port, is a new connection:
// whatever listens there reports its moves only once it has been given its
// program again, so no move is taken as followed on the word of the old one.
void forgetOnNewConnection(const DeviceEvent& event) {
    if (event.device != ChannelKind::Pump) return;
    if (event.kind == DeviceEventKind::HungUp || event.kind == DeviceEventKind::PortReplaced)
        core.initialisedPumpHandle.store(port::nullHandle);
}
const bool forgetsOnNewConnection = (subscribeDeviceEvents(forgetOnNewConnection), true);

constexpr std::string_view entryText(int index) {
    return initProgram[index].data();
}

static_assert(entryText(initProgramEntries - 1) == initSentinel);

std::mutex failureLock;
std::string failure;

void finishInitialisation() {
    core.initialisedPumpHandle.store(core.pump.handle.load());
    forgetUnreportedEnd();
    recalibrate(core.pumpSettings.useMeasuredUlPerRev.load());
    core.initRunning.store(0);
    core.initIndex.store(0);
    notify(Notice::InitEnded);
}

} // namespace

void initialisationStep() {
    notify(Notice::InitStep);
    // While the UI thread stepped the bar it may have handled a time-out that
    // ended the sequence; a line queued now would go out on its own.
    if (core.initRunning.load() == 0) return;

    const int index = core.initIndex.load();
    if (index < 0 || index >= initProgramEntries || entryText(index) == initSentinel) {
        finishInitialisation();
        return;
    }
    enqueueLine(entryText(index), core.pump.handle.load());
    core.initIndex.store(index + 1);
}

void startInitialisation() {
    if (core.initRunning.load() != 0) return;
    if (core.pump.handle.load() == port::nullHandle) {
        notify(Notice::NoPumpPort, 0, selectPortFirstText);
        return;
    }
    {
        std::lock_guard guard(failureLock);
        failure.clear();
    }
    notify(Notice::InitStarted);
    core.initIndex.store(0);
    core.initRunning.store(1);
    noteCycleActivity();
}

void cancelInitialisation(bool pumpTimedOut) {
    // A program half loaded reports nothing, and a controller that stopped
    // answering may have lost its own; a late valve leaves the pump's as it was.
    if (pumpTimedOut || core.initRunning.load() != 0) core.initialisedPumpHandle.store(port::nullHandle);
    if (core.initRunning.load() != 0) {
        const int sent = std::clamp(core.initIndex.load() - 1, 0, initProgramEntries - 2);
        std::lock_guard guard(failureLock);
        failure = pumpTimedOut ? "the controller did not answer \"" + std::string(entryText(sent)) + "\" (line " +
                                     std::to_string(sent + 1) + " of " + std::to_string(initProgramEntries - 1) +
                                     ") within " + std::to_string(core.pump.replyTimeoutMs / 1000) + " s"
                               : std::string("the valve did not answer in time, which ends the initialisation too");
    }
    notify(Notice::InitEnded);
    core.initRunning.store(0);
    core.initIndex.store(0);
    clearQueue(core.pump);
}

std::string initialisationFailure() {
    std::lock_guard guard(failureLock);
    return failure;
}
