// The program's display going away under it while the pump moves: the X
// platform ends the process with exit() from inside the message loop, so the
// main window's close never runs. The pump is stopped first all the same, and
// the program ends with a status and a word, not an abort or a hang.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "qt/program_process.h"
#include "sim/pump_controller.h"

namespace {

using namespace std::chrono_literals;
using program::InstanceScope;
using program::ProgramProcess;

// Generous, for a machine that builds and tests beside: the program's start,
// its end once the display is gone, a line on the simulator's wire.
constexpr auto startLimit = 30s;
constexpr int lineLimitMs = 20000;
constexpr auto endLimit = 20s;

// The port the program's network interface tells on standard error, 0 when
// it ends or `limit` passes first.
int listeningPort(const ProgramProcess& copy, std::chrono::milliseconds limit) {
    const std::string said = "dosel: listening on 127.0.0.1:";
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (copy.running() && std::chrono::steady_clock::now() < deadline) {
        const std::string output = copy.errorOutput();
        if (const auto at = output.find(said); at != std::string::npos && output.find('\n', at) != std::string::npos)
            return std::stoi(output.substr(at + said.size()));
        std::this_thread::sleep_for(10ms);
    }
    return 0;
}

// One POST on loopback (no token is asked there); the whole answer.
std::string post(int port, const std::string& path, const std::string& body) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::string answer;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
        const std::string request = "POST " + path + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                                    "\r\nContent-Type: application/json\r\nContent-Length: " +
                                    std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
        if (::write(fd, request.data(), request.size()) == static_cast<ssize_t>(request.size())) {
            char buffer[4096];
            for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) answer.append(buffer, static_cast<std::size_t>(n));
        }
    }
    ::close(fd);
    return answer;
}

// The index of the first received line from `from` on that begins with
// `prefix`, once it came; -1 when none came within the limit.
int lineFrom(const sim::PumpController& controller, std::size_t from, const std::string& prefix) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(lineLimitMs);
    for (;;) {
        const std::vector<sim::ReceivedLine> lines = controller.receivedLines();
        for (std::size_t i = from; i < lines.size(); ++i)
            if (lines[i].text.rfind(prefix, 0) == 0) return static_cast<int>(i);
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left <= 0ms || !controller.waitForLines(lines.size() + 1, static_cast<int>(left.count()))) return -1;
    }
}

program::Launch onDisplay(const InstanceScope& scope, const program::VirtualDisplay& display) {
    program::Launch launch = program::launchIn(scope);
    launch.platform = "xcb";
    launch.xDisplay = display.name();
    return launch;
}

// What every end without the close must still do: a status, the word, no
// abort, the trail ended.
void expectEndWithAWord(ProgramProcess& copy, const InstanceScope& scope) {
    const int code = copy.exitCodeWithin(endLimit);
    EXPECT_GT(code, 0) << "a lost display is no clean end";
    EXPECT_LT(code, 128) << "ended by a signal (an abort): " << copy.errorOutput();
    const std::string said = copy.errorOutput();
    EXPECT_NE(said.find("dosel: the display was lost"), std::string::npos) << said;
    EXPECT_EQ(said.find("terminate called"), std::string::npos) << said;
    const std::string trail = ScratchDirectory::readFile(scope.startDirectory() / "audit-trail.log");
    EXPECT_NE(trail.find("\tprogram closed\t"), std::string::npos) << trail;
}

class DisplayLoss : public testing::Test {
  protected:
    void SetUp() override {
        ASSERT_FALSE(display.name().empty()) << "Xvfb did not start";
        std::filesystem::create_directory(scope.startDirectory() / "ports");
        ASSERT_TRUE(controller.start());
        ASSERT_TRUE(controller.linkAt((scope.startDirectory() / "ports" / "COM49").string()));
    }
    void TearDown() override { controller.stop(); }

    program::VirtualDisplay display;
    InstanceScope scope;
    sim::PumpController controller;
};

// Without the network interface, the communication thread is what would have
// been destroyed running.
TEST_F(DisplayLoss, AnIdleProgramEndsAsOnAClose) {
    ScratchDirectory::writeFile(scope.startDirectory() / "setup.txt", "com_pump=48\r\n");
    ProgramProcess copy(onDisplay(scope, display));
    ASSERT_TRUE(controller.waitForLines(1, lineLimitMs)) << "the carriage return of the start";
    ASSERT_FALSE(copy.endpointIn(scope.runtimeDirectory(), startLimit).empty()) << "the program stands";
    display.kill();
    expectEndWithAWord(copy, scope);
    EXPECT_GE(lineFrom(controller, 1, "SL=0"), 0) << "the close's stop line";
}

// Before the communication thread starts: the trail's thread would have been
// destroyed running. COM45 has no device: its box waits for an OK.
TEST_F(DisplayLoss, DuringABoxOfTheStartTheProgramEndsAsOnAClose) {
    ScratchDirectory::writeFile(scope.startDirectory() / "setup.txt", "com_pump=44\r\n");
    ProgramProcess copy(onDisplay(scope, display));
    const auto trailPath = scope.startDirectory() / "audit-trail.log";
    const auto deadline = std::chrono::steady_clock::now() + startLimit;
    // The trail is open and its thread runs once the start is noted in it.
    while (ScratchDirectory::readFile(trailPath).find("\tprogram started\t") == std::string::npos && copy.running() &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(10ms);
    ASSERT_TRUE(copy.running()) << copy.errorOutput();
    display.kill();
    expectEndWithAWord(copy, scope);
}

// With it, a server's thread waiting on its own objects as they are destroyed
// would have held the end for ever.
TEST_F(DisplayLoss, AMoveUnderWayIsStoppedFirst) {
    ScratchDirectory::writeFile(scope.startDirectory() / "setup.txt", "com_pump=48\r\napi_listen=127.0.0.1:0\r\n");
    ProgramProcess copy(onDisplay(scope, display));
    const int port = listeningPort(copy, startLimit);
    ASSERT_NE(port, 0) << copy.errorOutput();

    // 100 uL at 60 uL/min: 100 s of motion, as the Test window's Dispense gives it.
    const std::string answer =
        post(port, "/api/pump/move", R"({"flow_ul_per_min": 60, "volume_ul": 100, "direction": "dispense"})");
    ASSERT_NE(answer.find("\"ok\":true"), std::string::npos) << answer;
    const int move = lineFrom(controller, 0, "MR=");
    ASSERT_GE(move, 0) << "the move went out";
    ASSERT_TRUE(controller.moving());

    display.kill();
    expectEndWithAWord(copy, scope);
    const int stop = lineFrom(controller, static_cast<std::size_t>(move) + 1, "SL=0");
    ASSERT_GE(stop, 0) << "the stop line reached the wire";
    EXPECT_EQ(stop, move + 1) << "the stop is the first line after the move";
    const std::vector<sim::ReceivedLine> lines = controller.receivedLines();
    EXPECT_TRUE(std::all_of(lines.begin() + stop, lines.end(), [](const sim::ReceivedLine& line) { return line.text == "SL=0"; }))
        << "nothing but stops follows the stop";
    EXPECT_FALSE(controller.moving());
}

} // namespace
