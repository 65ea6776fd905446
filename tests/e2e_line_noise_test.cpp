// What arrives on the wire besides proper answers, against the whole program:
// garbage, NUL bytes, a flood without a line end, replies cut into single
// bytes and several replies in one read, from each device. The program keeps
// running, keeps each reply within its 249 characters and answers the next
// line as before.
#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/core.h"
#include "support/e2e_program.h"

namespace {

using namespace e2e;

class LineNoise : public ProgramFixture {
  protected:
    void SetUp() override {
        ProgramFixture::SetUp();
        startProgram();
        terminal();
        ioLog();
    }

    // Bytes of every value but the line end and the motion markers.
    static std::string garbage(std::size_t size) {
        std::mt19937 random(7);
        std::string bytes;
        while (bytes.size() < size) {
            const char c = static_cast<char>(random() & 0xff);
            if (c != '\r' && c != '~' && c != '|') bytes.push_back(c);
        }
        return bytes;
    }

    struct Noise {
        const char* name;
        std::string bytes;    // what the device sends
        std::string after;    // and once that was read
        std::vector<std::string> replies; // the reply lines the program makes of it
    };
    static std::string shown(const char* prefix, const std::vector<std::string>& lines) {
        std::string text;
        for (const std::string& line : lines) text += prefix + line + "\r\n";
        return text;
    }
    static std::vector<Noise> noises() {
        const std::string flood(64 * 1024, 'x');
        return {
            {"NUL bytes", std::string("ab\0c\0\0d\r", 8), "", {"abcd"}},
            // More than the pseudo-terminal holds: the device loses the rest, as
            // a real line would; the first 249 are kept whatever comes.
            {"64 KiB without a line end", flood, "\r", {std::string(249, 'x')}},
            {"several replies in one read", "one\rtwo\rthree\r", "", {"one", "two", "three"}},
        };
    }

    // Sends bytes from the device one at a time, each in its own pass.
    static void send(sim::Device& device, const Noise& noise) {
        device.inject(noise.bytes);
        if (noise.after.empty()) return;
        serveFor(500);
        device.inject(noise.after);
    }
    static void sendByteByByte(sim::Device& device, const std::string& bytes) {
        for (char c : bytes) {
            device.inject(std::string(1, c));
            serveFor(60);
        }
    }
};

TEST_F(LineNoise, PumpRepliesStayWholeAndTheTerminalGoesOn) {
    for (const Noise& noise : noises()) {
        SCOPED_TRACE(noise.name);
        send(controller, noise);
        EXPECT_TRUE(waitFor([&] { return terminalShows(shown("", noise.replies)); }, 3000));
    }
    controller.inject(garbage(4096) + "\r");
    serveFor(300);
    sendByteByByte(controller, "split\r");
    EXPECT_TRUE(waitFor([&] { return terminalShows("\r\nsplit\r\n"); }, 1000));

    // A reply is never longer than 249 characters, and the next line is answered.
    const std::string replies = terminalReplies();
    for (std::size_t start = 0, end; (end = replies.find("\r\n", start)) != std::string::npos; start = end + 2)
        EXPECT_LE(end - start, 249u);
    controller.clearRecord();
    typeLine("VM=500");
    EXPECT_TRUE(waitFor([&] { return terminalShows("VM=500\r\n"); }, 1000));
    EXPECT_EQ(texts(controller.receivedLines()), (std::vector<std::string>{"VM=500"}));
    EXPECT_EQ(core.pump.ready.load(), 1);
    EXPECT_FALSE(errorShown());
    EXPECT_TRUE(running());
}

TEST_F(LineNoise, ValveRepliesAreLoggedWholeAndValveLinesGoOn) {
    for (const Noise& noise : noises()) {
        SCOPED_TRACE(noise.name);
        send(actuator, noise);
        const std::string logged = shown("VALVE IN:  ", noise.replies);
        EXPECT_TRUE(waitFor([&] { return ioLog().find(logged) != std::string::npos; }, 3000));
    }
    actuator.inject(garbage(4096) + "\r");
    serveFor(300);
    sendByteByByte(actuator, "split\r");
    EXPECT_TRUE(waitFor([&] { return ioLog().find("VALVE IN:  split\r\n") != std::string::npos; }, 1000));

    actuator.clearRecord();
    for (const char* line : {"go3", "cw5", "cc2"}) enqueueLine(line, core.valve.handle.load());
    EXPECT_TRUE(waitFor([&] { return ioLog().find("VALVE IN:  pos 2\r\n") != std::string::npos; }, 2000));
    EXPECT_EQ(texts(actuator.receivedLines()), (std::vector<std::string>{"go3", "cw5", "cc2"}));
    EXPECT_EQ(actuator.position(), 2);
    EXPECT_FALSE(errorShown());
    EXPECT_TRUE(running());
}

TEST_F(LineNoise, AStopClickedWhileThePumpFloodsGoesOutDuringTheFlood) {
    const ui::Handle test = windowRegistry.testWindow.load();
    ASSERT_NE(test, ui::nullHandle);
    click(test, testDispenseButton);
    ASSERT_TRUE(waitForTexts(controller, 1, 2000));
    serveFor(200);
    // Lines as fast as the program reads them: the line never falls quiet.
    controller.setFlood("0123456789\r\n", 0);
    serveFor(500);
    controller.clearRecord();
    click(test, testStopButton);
    const bool stopped = waitFor([&] {
        const std::vector<std::string> lines = texts(controller.receivedLines());
        return std::find(lines.begin(), lines.end(), "SL=0") != lines.end();
    }, 3000);
    controller.setFlood("", 0);
    EXPECT_TRUE(stopped) << "the stop line waited for the flood to end";
    EXPECT_TRUE(waitFor([this] { return terminalShows("0123456789\r\n"); }, 1000));
    EXPECT_TRUE(running());
}

} // namespace
