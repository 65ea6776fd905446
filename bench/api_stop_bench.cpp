// POST /api/pump/stop on loopback to the first byte of the stop line on the
// pump's wire: the program's network interface, communication thread and port
// code against the simulated controller behind a wire tap. Twice: with the
// UI thread serving, and with the operator's box up on it (the UI thread
// inside the box, not serving), where Stop must go through just as fast.
//   dosel_api_stop_bench [calls]
// Each figure is printed as "RESULT key value".
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <httplib.h>
#include <string>
#include <thread>
#include <vector>

#include "bench/rig.h"
#include "core/core.h"
#include "net/api_server.h"
#include "platform/ui/headless.h"
#include "serial/channel.h"

namespace {

using namespace bench;

void result(const char* key, double value) { std::printf("RESULT %s %.3f\n", key, value); }

// The time from sending the call to the program's first byte on the pump's
// wire after it; negative when none came within 2 s.
double stopToWireMs(Rig& rig, httplib::Client& client) {
    rig.pumpTap.clear();
    const auto sent = Clock::now();
    const auto answer = client.Post("/api/pump/stop", "{}", "application/json");
    if (!answer || answer->status != 200) return -1.0;
    const auto deadline = sent + std::chrono::seconds(2);
    while (Clock::now() < deadline) {
        for (const WireChunk& chunk : rig.pumpTap.chunks())
            if (chunk.fromProgram && chunk.at >= sent) return msBetween(sent, chunk.at);
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    return -1.0;
}

// `calls` stops from a client thread, each once the controller has answered
// the one before (the channel sends a line only then), at every phase of the pass.
std::vector<double> measure(Rig& rig, const std::string& address, int calls, bool& failed) {
    std::vector<double> times;
    httplib::Client client("http://" + address);
    for (int n = 0; n < calls && !failed; ++n) {
        const auto deadline = Clock::now() + std::chrono::seconds(2);
        while (core.pump.ready.load() != 1 && Clock::now() < deadline) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        std::this_thread::sleep_for(std::chrono::milliseconds(5 + n % 11 * 5));
        const double ms = stopToWireMs(rig, client);
        if (ms < 0) failed = true;
        else times.push_back(ms);
    }
    return times;
}

void report(const char* name, const std::vector<double>& times) {
    std::printf("%s: %zu calls, median %.2f ms, p99 %.2f ms, max %.2f ms\n", name, times.size(), median(times),
                percentile(times, 99), percentile(times, 100));
    result((std::string(name) + "_median_ms").c_str(), median(times));
    result((std::string(name) + "_p99_ms").c_str(), percentile(times, 99));
}

} // namespace

int main(int argc, char** argv) {
    const int calls = argc > 1 ? std::atoi(argv[1]) : 200;
    Rig rig(4);
    if (!rig.ok()) return 1;
    std::string why;
    std::string address;
    if (!startApiServer("127.0.0.1:0", "/nonexistent", why, address)) {
        std::fprintf(stderr, "no network interface: %s\n", why.c_str());
        return 1;
    }
    ui::headless::pumpUntil([] { return false; }, 300);
    bool failed = false;

    // The UI thread serves meanwhile, as the program's loop does.
    std::vector<double> serving;
    std::thread client([&] {
        serving = measure(rig, address, calls, failed);
        ui::wakeWaitingUiThread();
    });
    ui::headless::pumpUntil([&] { return !serving.empty() || failed; }, 600000);
    client.join();

    // The operator's box is up: the UI thread stays inside it until the calls are done.
    std::vector<double> inDialog;
    ui::headless::setBoxResponder([&](const ui::headless::ShownBox&) {
        inDialog = measure(rig, address, calls, failed);
        return ui::IDOK;
    });
    ui::messageBox(rig.mainWindow(), "The operator reads this.", "fyi");

    stopApiServer();
    if (failed || serving.empty() || inDialog.empty()) {
        std::fprintf(stderr, "a stop did not reach the wire within 2 s\n");
        return 1;
    }
    report("api_stop", serving);
    report("api_stop_dialog_open", inDialog);
    return 0;
}
