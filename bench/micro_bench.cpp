// Functions measured alone with Google Benchmark: the pump's reply rules byte
// by byte, one idle pass of the cycle (both ports open, nothing arriving), one
// update of the Run view during a method run (the UI thread's work for each
// of the cycle's repaint requests), and the run record: events through the
// recorder's thread into the file, synced at most once a second, beside the
// cost of one fdatasync (what syncing every line would cost).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <string_view>
#include <unistd.h>

#include "app/messages.h"
#include "command/run_snapshot_now.h"
#include "core/communication_cycle.h"
#include "core/core.h"
#include "core/method_runner.h"
#include "core/motion.h"
#include "core/motion_state.h"
#include "method/method_table.h"
#include "platform/clock/clock.h"
#include "platform/port/port.h"
#include "platform/process/start_directory.h"
#include "platform/ui/headless.h"
#include "platform/ui/ui.h"
#include "record/run_events.h"
#include "record/run_recorder.h"
#include "resources/dialog_templates.h"
#include "serial/channel.h"
#include "sim/pty.h"
#include "windows/run_view_window.h"

namespace {

// What the controller says while a program is uploaded and run: echoes,
// prompts and the motion markers.
constexpr std::string_view replyStream = "EM=0\r\n>MS=256\r\n>VM=51200\r\n>MR=24320\r\n>~\r\n|\r\n"
                                         "PR \"|\"\r\n>?\r\nSL=0\r\n>";

// A start directory of its own below the current one (the disk a run's
// records go to), removed afterwards.
struct BenchDirectory {
    std::string path;
    BenchDirectory() {
        std::string pattern = "dosel-bench-record-XXXXXX";
        path = mkdtemp(pattern.data()) != nullptr ? std::string(pattern.c_str()) : std::string();
    }
    ~BenchDirectory() {
        if (!path.empty()) (void)std::system(("rm -rf '" + path + "'").c_str());
    }
};

// One event queued and written, averaged over a run of 20 000 with traffic
// (the wire lines of a busy run); the syncs that fell into it are counted.
void BM_RecordEvents(benchmark::State& state) {
    const BenchDirectory directory;
    if (directory.path.empty() || !enterStartDirectory(directory.path.c_str(), false)) {
        state.SkipWithError("no start directory");
        return;
    }
    runRecording.runRecordTraffic.store(1);
    startRunRecorder();
    constexpr int events = 20000;
    for (auto _ : state) {
        beginRunRecord(runSnapshotNow());
        for (int i = 0; i < events; ++i) {
            recordWireLine(RunDevice::Valve, true, "cw3", 3);
            // Never faster than the writer takes them: nothing is lost.
            if (i % 512 == 511) flushRunRecorder();
        }
        endRunRecord(RunEventKind::Reset);
        flushRunRecorder();
    }
    stopRunRecorder();
    runRecording.runRecordTraffic.store(0);
    state.SetItemsProcessed(state.iterations() * events);
}
BENCHMARK(BM_RecordEvents)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

// One fdatasync of a file that just grew by one record line, on the same disk.
void BM_Fdatasync(benchmark::State& state) {
    const BenchDirectory directory;
    const std::string file = directory.path + "/sync.csv";
    const int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) {
        state.SkipWithError("no file");
        return;
    }
    constexpr std::string_view line = "2026-12-25T17:00:00.000+00:00,1.234,out,1,1,Multi Valve,,,3,CW,0,false,0,0,valve,cw3\r\n";
    for (auto _ : state) {
        if (write(fd, line.data(), line.size()) < 0 || fdatasync(fd) != 0) state.SkipWithError("write failed");
    }
    close(fd);
}
BENCHMARK(BM_Fdatasync)->Unit(benchmark::kMillisecond)->Iterations(200)->UseRealTime();

void BM_AcceptByte(benchmark::State& state) {
    for (auto _ : state) {
        for (char byte : replyStream) acceptByte(core.pump, byte);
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
    core.pump.handle.store(port::openExclusive(pumpPty.slavePath().c_str()));
    core.valve.handle.store(port::openExclusive(valvePty.slavePath().c_str()));
    port::applyLine(core.pump.handle.load(), 9600);
    port::applyLine(core.valve.handle.load(), 9600);
    for (auto _ : state) communicationPass(tickCount);
    port::close(core.pump.handle.exchange(port::nullHandle));
    port::close(core.valve.handle.exchange(port::nullHandle));
}
BENCHMARK(BM_IdlePass)->Unit(benchmark::kMillisecond)->Iterations(500);

ui::LResult standIn(ui::Handle, unsigned, ui::WParam, ui::LParam) { return 0; }

void BM_RunViewUpdate(benchmark::State& state) {
    resources::installDialogTemplates();
    const ui::Handle main = ui::createMainWindow("dosel-bench", "bench", {}, standIn, ui::Rect{0, 0, 640, 480});
    for (int r = 0; r < 10; ++r) {
        MethodRow& row = core.methodTable.rows[static_cast<std::size_t>(r)];
        setField(row.action, r % 2 == 0 ? "Dispense" : "Multi Valve");
        setField(row.amount, r % 2 == 0 ? "10" : "3");
        setField(row.rate, r % 2 == 0 ? "600" : "CW");
        setField(row.wait, "1");
        setField(row.event, "false");
    }
    core.methodTable.stepCount = 10;
    const ui::Handle view = ui::createDialog("DIALOGRUNVIEW", main, runViewWindowProc);
    core.methodMode.store(static_cast<int>(MethodMode::Active));
    core.motionState.pumpMoving.store(1);
    // Changing flow and rows all the time: every update draws a longer trace.
    int n = 0;
    for (auto _ : state) {
        core.currentStep.store(n / 20 % 10);
        core.currentFlowUlPerSec.store(n % 40 < 20 ? 10.0 : 5.0);
        ui::sendMessage(view, ui::WM_USER, msg::repaintLamps, 0);
        ui::headless::pumpMessages();
        ++n;
    }
    ui::destroyWindow(view);
    ui::destroyWindow(main);
    core.methodMode.store(static_cast<int>(MethodMode::None));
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
