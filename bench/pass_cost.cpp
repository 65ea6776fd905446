// The cost of passes of the communication cycle, run one after the other on
// this thread (which is also the UI thread, so the runner's questions to the
// Method window are answered at once):
//   idle [passes]   both ports open, nothing arriving, Test, Status and
//                   Method windows and the Run view open; run it under callgrind with
//                   --toggle-collect='communicationPass*' for instructions
//   traffic         the whole initialisation against the simulated controller
// Heap allocations made by the passes are counted by replacing operator new.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "app/window_registry.h"
#include "core/communication_cycle.h"
#include "core/controller_init.h"
#include "core/core.h"
#include "platform/clock/clock.h"
#include "platform/port/port.h"
#include "platform/ui/headless.h"
#include "resources/dialog_templates.h"
#include "serial/channel.h"
#include "sim/pty.h"
#include "sim/pump_controller.h"
#include "windows/run_view_window.h"

namespace {

thread_local bool counting = false;
thread_local long allocations = 0;

} // namespace

void* operator new(std::size_t size) {
    if (counting) ++allocations;
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}
[[gnu::noinline]] void operator delete(void* p) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

ui::LResult standIn(ui::Handle, unsigned, ui::WParam, ui::LParam) { return 0; }

port::Handle openSlave(const sim::Pty& pty) {
    const port::Handle handle = port::openExclusive(pty.slavePath().c_str());
    if (handle != port::nullHandle) port::applyLine(handle, 9600);
    return handle;
}

// One pass with the allocations counted, then the UI thread's share.
void countedPass() {
    counting = true;
    communicationPass(tickCount);
    counting = false;
    ui::headless::pumpMessages();
}

void openWindows(ui::Handle main) {
    windowRegistry.testWindow.store(ui::createDialog("DIALOGINIT", main, standIn));
    windowRegistry.statusWindow.store(ui::createDialog("DIALOGINIT", main, standIn));
    windowRegistry.methodWindow.store(ui::createDialog("DIALOGINIT", main, standIn));
    windowRegistry.runViewWindow.store(ui::createDialog("DIALOGRUNVIEW", main, runViewWindowProc));
}

int runIdle(int passes) {
    sim::Pty pumpPty, valvePty;
    if (!pumpPty.open() || !valvePty.open()) return 1;
    core.pump.handle.store(openSlave(pumpPty));
    core.valve.handle.store(openSlave(valvePty));
    if (core.pump.handle.load() == port::nullHandle || core.valve.handle.load() == port::nullHandle) return 1;
    const ui::Handle main = ui::createMainWindow("dosel-bench", "bench", {}, standIn, ui::Rect{0, 0, 640, 480});
    windowRegistry.mainWindow.store(main);
    openWindows(main);
    for (int n = 0; n < passes; ++n) countedPass();
    std::printf("%d idle passes, %ld allocations\n", passes, allocations);
    std::printf("RESULT alloc_idle_passes %d\nRESULT alloc_idle_total %ld\n", passes, allocations);
    return 0;
}

ui::LResult timeoutCounter(ui::Handle, unsigned message, ui::WParam wParam, ui::LParam) {
    if (message == ui::WM_USER && ui::lowWord(wParam) == 1001) std::fputs("reply time-out\n", stderr);
    return 0;
}

int runTraffic() {
    sim::PumpController controller;
    sim::Pty valvePty;
    if (!controller.start() || !valvePty.open()) return 1;
    const port::Handle pumpHandle = port::openExclusive(controller.slavePath().c_str());
    if (pumpHandle == port::nullHandle || !port::applyLine(pumpHandle, 9600)) return 1;
    core.pump.handle.store(pumpHandle);
    core.valve.handle.store(openSlave(valvePty));
    const ui::Handle main = ui::createMainWindow("dosel-bench", "bench", {}, timeoutCounter, ui::Rect{0, 0, 640, 480});
    windowRegistry.mainWindow.store(main);
    openWindows(main);
    startInitialisation();
    int passes = 0;
    while ((core.initRunning.load() != 0 || windowRegistry.initWindow.load() != ui::nullHandle) && passes < 400) {
        countedPass();
        ++passes;
        sleepMs(cycleSleepMs);
    }
    const std::size_t lines = controller.receivedLines().size();
    std::printf("initialisation: %d passes, %zu lines to the controller, %ld allocations\n", passes, lines,
                allocations);
    std::printf("RESULT alloc_traffic_passes %d\nRESULT alloc_traffic_total %ld\n", passes, allocations);
    return lines == static_cast<std::size_t>(initProgramEntries - 1) ? 0 : 1; // all but the end mark
}

} // namespace

int main(int argc, char** argv) {
    ui::initialise();
    resources::installDialogTemplates();
    const std::string mode = argc > 1 ? argv[1] : "idle";
    if (mode == "idle") return runIdle(argc > 2 ? std::atoi(argv[2]) : 220);
    if (mode == "traffic") return runTraffic();
    std::fprintf(stderr, "usage: dosel_pass_cost idle [passes] | traffic\n");
    return 2;
}
