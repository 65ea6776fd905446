// Functions measured alone with Google Benchmark: the pump's reply rules byte
// by byte, one idle pass of the cycle (both ports open, nothing arriving), and
// one update of the Run view during a method run (the UI thread's work for
// each of the cycle's repaint requests).
#include <benchmark/benchmark.h>

#include <string_view>

#include "platform/clock/clock.h"
#include "platform/port/port.h"
#include "platform/ui/ui.h"
#include "serial/channel.h"
#include "serial/communication_cycle.h"
#include "sim/pty.h"
#include "app/messages.h"
#include "method/method_runner.h"
#include "method/method_table.h"
#include "platform/ui/headless.h"
#include "pump/motion.h"
#include "pump/motion_state.h"
#include "resources/dialog_templates.h"
#include "windows/run_view_window.h"

namespace {

// What the controller says while a program is uploaded and run: echoes,
// prompts and the motion markers.
constexpr std::string_view replyStream = "EM=0\r\n>MS=256\r\n>VM=51200\r\n>MR=24320\r\n>~\r\n|\r\n"
                                         "PR \"|\"\r\n>?\r\nSL=0\r\n>";

void BM_AcceptByte(benchmark::State& state) {
    for (auto _ : state) {
        for (char byte : replyStream) acceptByte(pump, byte);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * static_cast<long>(replyStream.size()));
}
BENCHMARK(BM_AcceptByte);

void BM_IdlePass(benchmark::State& state) {
    sim::Pty pumpPty, valvePty;
    if (!pumpPty.open() || !valvePty.open()) {
        state.SkipWithError("no pseudo-terminal");
        return;
    }
    pump.handle.store(port::openExclusive(pumpPty.slavePath().c_str()));
    valve.handle.store(port::openExclusive(valvePty.slavePath().c_str()));
    port::applyLine(pump.handle.load(), 9600);
    port::applyLine(valve.handle.load(), 9600);
    for (auto _ : state) communicationPass(tickCount);
    port::close(pump.handle.exchange(port::nullHandle));
    port::close(valve.handle.exchange(port::nullHandle));
}
BENCHMARK(BM_IdlePass)->Unit(benchmark::kMillisecond)->Iterations(500);

ui::LResult standIn(ui::Handle, unsigned, ui::WParam, ui::LParam) { return 0; }

void BM_RunViewUpdate(benchmark::State& state) {
    resources::installDialogTemplates();
    const ui::Handle main = ui::createMainWindow("dosel-bench", "bench", {}, standIn, ui::Rect{0, 0, 640, 480});
    for (int r = 0; r < 10; ++r) {
        MethodRow& row = methodTable.rows[static_cast<std::size_t>(r)];
        setField(row.action, r % 2 == 0 ? "Dispense" : "Multi Valve");
        setField(row.amount, r % 2 == 0 ? "10" : "3");
        setField(row.rate, r % 2 == 0 ? "600" : "CW");
        setField(row.wait, "1");
        setField(row.event, "false");
    }
    methodTable.stepCount = 10;
    const ui::Handle view = ui::createDialog("DIALOGRUNVIEW", main, runViewWindowProc);
    methodMode.store(static_cast<int>(MethodMode::Active));
    motionState.pumpMoving.store(1);
    // Changing flow and rows all the time: every update draws a longer trace.
    int n = 0;
    for (auto _ : state) {
        currentStep.store(n / 20 % 10);
        currentFlowUlPerSec.store(n % 40 < 20 ? 10.0 : 5.0);
        ui::sendMessage(view, ui::WM_USER, msg::repaintLamps, 0);
        ui::headless::pumpMessages();
        ++n;
    }
    ui::destroyWindow(view);
    ui::destroyWindow(main);
    methodMode.store(static_cast<int>(MethodMode::None));
}
BENCHMARK(BM_RunViewUpdate)->Unit(benchmark::kMicrosecond)->Iterations(4000);

} // namespace

int main(int argc, char** argv) {
    ui::initialise();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
