// A long run, not part of the normal test run (scripts/soak.sh runs it): a
// method of pump and valve rows with Repeat against the sped-up simulator,
// with faults switched on and off in turn. Every line reaches the devices
// once and in order (a pump time-out drops what waited in the pump's ring,
// and only then), the method never sticks, memory and open files stay flat.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/e2e_program.h"

namespace {

using namespace e2e;
using SteadyClock = std::chrono::steady_clock;

long residentKiB() {
    std::ifstream statm("/proc/self/statm");
    long pages = 0;
    long resident = 0;
    statm >> pages >> resident;
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

int openFiles() {
    int count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) ++count;
    return count;
}

struct Fault {
    const char* name;
    int replyDelayMs;
    bool garbage;
    bool nulBytes;
};
// Each phase lasts phaseSeconds; the last one's late answers pass the reply
// time-out, so each of its pump lines is reported and the ring dropped.
constexpr int phaseSeconds = 5;
constexpr Fault phases[] = {
    {"none", 0, false, false},         {"garbage", 0, true, false},          {"NUL bytes", 0, false, true},
    {"answers at 1.5 s", 1500, false, false}, {"none", 0, false, false}, {"answers at 3.5 s", 3500, false, false},
};

class Soak : public ProgramFixture {};

TEST_F(Soak, DISABLED_MethodWithRepeatUnderFaults) {
    const char* secondsText = std::getenv("DOSEL_SOAK_SECONDS");
    const int seconds = secondsText != nullptr ? std::atoi(secondsText) : 60;
    controller.setSpeed(100);
    actuator.setSpeed(100);
    startProgram();
    ASSERT_TRUE(initialisePump());
    const ui::Handle method = runWithRepeat("Dispense|2|600|0|false\r\n"
                                            "Multi Valve|3|Short|0|false\r\n"
                                            "Aspirate|2|900|0|false\r\n"
                                            "Multi Valve|1|Short|0|false\r\n");
    ASSERT_NE(method, ui::nullHandle);

    // One repetition without faults gives the pump's lines; the two rows'
    // flows differ, so no line of one row passes for the other's.
    ASSERT_TRUE(waitForTexts(controller, 4, 5000));
    std::vector<std::string> pattern = texts(controller.receivedLines());
    pattern.resize(4);

    std::mt19937 random(5);
    std::vector<SteadyClock::time_point> reports;
    const auto start = SteadyClock::now();
    const long kibAtStart = residentKiB();
    const int filesAtStart = openFiles();
    std::size_t lastCount = 0;
    auto lastProgress = start;
    int phase = -1;
    for (auto now = start; now - start < std::chrono::seconds(seconds); now = SteadyClock::now()) {
        const int due = static_cast<int>(std::chrono::duration_cast<std::chrono::seconds>(now - start).count() /
                                         phaseSeconds % std::size(phases));
        if (due != phase) {
            phase = due;
            controller.setReplyDelayMs(phases[phase].replyDelayMs);
        }
        if (phases[phase].garbage || phases[phase].nulBytes) {
            std::string noise;
            for (int i = 0; i < 40; ++i) {
                const char c = phases[phase].nulBytes ? '\0' : static_cast<char>(random() & 0xff);
                // Markers and line ends would be answers and motion reports of their own.
                if (c != '\r' && c != '~' && c != '|' && c != '>' && c != '?') noise.push_back(c);
            }
            controller.inject(noise);
            actuator.inject(noise);
        }
        if (errorShown()) {
            reports.push_back(SteadyClock::now());
            ui::input::closeBox(windowRegistry.errorWindow.load());
        }
        serveFor(20);
        const std::size_t count = controller.receivedLines().size() + actuator.receivedLines().size();
        if (count != lastCount) {
            lastCount = count;
            lastProgress = SteadyClock::now();
        }
        ASSERT_LT(SteadyClock::now() - lastProgress, std::chrono::seconds(15))
            << "the method stuck in phase " << phases[phase].name;
    }
    // Taken while the run's record is still open, as at the start.
    const long kibAtEnd = residentKiB();
    const int filesAtEnd = openFiles();
    controller.setReplyDelayMs(0);
    click(method, methodctl::reset);
    serveFor(500);

    // Valve lines: never dropped, strictly alternating.
    const std::vector<std::string> valveLines = texts(actuator.receivedLines());
    int valveErrors = 0;
    for (std::size_t i = 0; i < valveLines.size(); ++i) valveErrors += valveLines[i] != (i % 2 == 0 ? "go3" : "go1");

    // Pump lines: the pattern over and over; a line may be missing only where
    // a time-out was reported between the lines around the gap.
    std::vector<sim::ReceivedLine> pumpLines;
    for (const sim::ReceivedLine& line : controller.receivedLines())
        if (!line.text.empty()) pumpLines.push_back(line);
    if (!pumpLines.empty() && pumpLines.back().text == "SL=0") pumpLines.pop_back();
    int pumpErrors = 0;
    int gaps = 0;
    std::size_t expected = 0;
    for (std::size_t i = 0; i < pumpLines.size(); ++i) {
        if (pumpLines[i].text == pattern[expected % 4]) {
            ++expected;
            continue;
        }
        bool reported = false;
        for (const auto at : reports)
            reported |= i > 0 && pumpLines[i - 1].at < at && at < pumpLines[i].at + std::chrono::milliseconds(300);
        std::size_t skip = 1;
        while (skip < 4 && pumpLines[i].text != pattern[(expected + skip) % 4]) ++skip;
        if (reported && skip < 4) {
            ++gaps;
            expected += skip + 1;
        } else {
            ++pumpErrors;
            const auto ms = [&](SteadyClock::time_point at) {
                return std::chrono::duration_cast<std::chrono::milliseconds>(at - start).count();
            };
            std::string reportTimes;
            for (const auto at : reports) reportTimes += " " + std::to_string(ms(at));
            ADD_FAILURE() << "pump line " << i << " \"" << pumpLines[i].text << "\" at " << ms(pumpLines[i].at)
                          << " ms where \"" << pattern[expected % 4] << "\" was due; the line before at "
                          << (i > 0 ? ms(pumpLines[i - 1].at) : 0) << " ms; reports at" << reportTimes;
            if (pumpErrors > 10) break;
        }
    }
    const std::size_t steps = valveLines.size() + expected / 2;
    std::printf("soak: %d s, %zu steps (%zu valve lines, %zu pump lines), %zu time-outs reported, "
                "%d gaps after them, %d pump and %d valve lines out of order or twice\n"
                "soak: resident memory %ld KiB -> %ld KiB, open files %d -> %d\n",
                seconds, steps, valveLines.size(), pumpLines.size(), reports.size(), gaps, pumpErrors, valveErrors,
                kibAtStart, kibAtEnd, filesAtStart, filesAtEnd);
    EXPECT_EQ(valveErrors, 0);
    EXPECT_EQ(pumpErrors, 0);
    EXPECT_LE(static_cast<std::size_t>(gaps), reports.size());
    EXPECT_EQ(filesAtEnd, filesAtStart);
    // The simulator's record of every line lives in this process too.
    EXPECT_LT(kibAtEnd - kibAtStart, 16384) << "memory grew";
    EXPECT_TRUE(running());
}

} // namespace
