#include <gtest/gtest.h>

#include <chrono>
#include <poll.h>
#include <string>

#include "platform/port/port.h"
#include "sim/valve_actuator.h"

namespace {

using namespace std::chrono_literals;

// Sends one line to the actuator and collects its answer up to the CR.
struct ValveLine {
    port::Handle handle;
    std::string ask(const std::string& line, std::chrono::milliseconds& took) const {
        const auto sent = std::chrono::steady_clock::now();
        port::write(handle, (line + "\r").data(), line.size() + 1);
        std::string answer;
        char c = 0;
        // Without a CR the loop gives up after 2 s and returns what has come so far, so a silent
        // actuator fails a comparison instead of hanging the test.
        while (std::chrono::steady_clock::now() - sent < 2s) {
            pollfd wanted{handle, POLLIN, 0};
            if (poll(&wanted, 1, 10) <= 0 || port::readWaiting(handle, &c, 1) == 0) continue;
            if (c == '\r') break;
            answer.push_back(c);
        }
        took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - sent);
        return answer;
    }
};

TEST(SimValve, TurnsTheWayItIsToldOnePositionPerStep) {
    sim::ValveActuator actuator(16);
    actuator.setMsPerPosition(10);
    ASSERT_TRUE(actuator.start());
    const port::Handle h = port::openExclusive(actuator.slavePath().c_str());
    ASSERT_NE(h, port::nullHandle);
    port::applyLine(h, 9600);
    const ValveLine valve{h};

    struct Case {
        const char* line;
        const char* answer;
        int minMs; // positions passed x 10 ms
        int maxMs;
    } const cases[] = {
        {"cp", "pos 1", 0, 30},
        {"cw3", "pos 3", 20, 80},      // 1 -> 3 clockwise: 2 positions
        {"cc5", "pos 5", 140, 400},    // 3 -> 5 counter-clockwise: 14 positions
        {"go3", "pos 3", 20, 80},      // the short way back: 2 positions
        {"go3", "pos 3", 0, 30},
        {"goA", "pos 1", 20, 80},
        {"GOB", "pos 2", 10, 60},
        {"CP", "pos 2", 0, 30},
        {"go17", "err", 0, 30},
        {"go", "err", 0, 30},
        {"xy5", "err", 0, 30},
    };
    for (const Case& c : cases) {
        std::chrono::milliseconds took{};
        EXPECT_EQ(valve.ask(c.line, took), c.answer) << c.line;
        // For cc5, going from 3 down through 1 and 16 to 5 passes 14 positions, or 140 ms; the
        // clockwise way would pass 2, about 20 ms, and miss the minimum.
        EXPECT_GE(took.count(), c.minMs) << c.line;
        EXPECT_LE(took.count(), c.maxMs) << c.line;
    }
    port::close(h);
}

// Move answers off: a move line gets no answer, only "cp" tells where the
// valve is; every line that comes back answers a "cp".
TEST(SimValve, WithMoveAnswersOffOnlyItsPositionQueryIsAnswered) {
    sim::ValveActuator actuator(16);
    actuator.setMsPerPosition(10);
    actuator.setAnswersMoves(false);
    ASSERT_TRUE(actuator.start());
    const port::Handle h = port::openExclusive(actuator.slavePath().c_str());
    ASSERT_NE(h, port::nullHandle);
    port::applyLine(h, 9600);
    const ValveLine valve{h};
    port::write(h, "cw5\r", 4);
    std::chrono::milliseconds took{};
    std::string answer;
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (answer != "pos 5" && std::chrono::steady_clock::now() < deadline) {
        answer = valve.ask("cp", took);
        ASSERT_EQ(answer.substr(0, 4), "pos ");
    }
    EXPECT_EQ(answer, "pos 5");
    // An answer to the move would have come before the last one: one would be left over.
    pollfd waiting{h, POLLIN, 0};
    EXPECT_EQ(poll(&waiting, 1, 0), 0) << "a line that answers no query";
    EXPECT_EQ(valve.ask("xy7", took), "err") << "a line it does not know is still answered";
    port::close(h);
}

} // namespace
