// Functions measured alone with Google Benchmark: the pump's reply rules byte
// by byte, and one idle pass of the cycle (both ports open, nothing arriving).
#include <benchmark/benchmark.h>

#include <string_view>

#include "platform/clock/clock.h"
#include "platform/port/port.h"
#include "platform/ui/ui.h"
#include "serial/channel.h"
#include "serial/communication_cycle.h"
#include "sim/pty.h"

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

} // namespace

int main(int argc, char** argv) {
    ui::initialise();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
