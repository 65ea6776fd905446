// The commands drive whatever screen is registered, never a window of their
// own: a screen that only records what it is asked and told stands in for the
// windows, and no window exists.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "command/commands.h"
#include "command/screen.h"
#include "core/core.h"
#include "core/method_runner.h"
#include "method/method_file.h"

namespace {

class RecordingScreen final : public cmd::Screen {
  public:
    bool methodWindowOpen() const override { return methodOpen; }
    bool testWindowOpen() const override { return testOpen; }
    void openTestWindow() override {
        told.emplace_back("open Test");
        testOpen = true;
    }
    void closeTestWindow() override {
        told.emplace_back("close Test");
        testOpen = false;
    }
    void openMethodWindow() override {
        told.emplace_back("open Method with " + std::to_string(core.methodTable.stepCount.load()) + " rows");
        methodOpen = true;
    }
    void closeMethodWindow() override {
        told.emplace_back("close Method with " + std::to_string(core.methodTable.stepCount.load()) + " rows");
        methodOpen = false;
    }

    bool methodOpen = false;
    bool testOpen = false;
    std::vector<std::string> told;
};

class CommandScreen : public ::testing::Test {
  protected:
    void SetUp() override { cmd::setScreen(screen); }
    void TearDown() override {
        cmd::setScreen(before);
        core.methodTable.stepCount.store(0);
        core.methodFilePath.fill('\0');
        core.methodFileTitle.fill('\0');
        core.methodMode.store(static_cast<int>(MethodMode::None));
    }

    cmd::Screen& before = cmd::currentScreen();
    RecordingScreen screen;
};

TEST_F(CommandScreen, ManualControlAndAMethodTakeTheirWindowsInTurn) {
    // A caller's move opens the Test window first, so the operator sees who
    // drives the pump, even when the move is then refused for want of a port.
    EXPECT_EQ(cmd::runPump(10.0, PumpDirection::Dispense).code, cmd::code::noPumpPort);
    EXPECT_EQ(screen.told, std::vector<std::string>{"open Test"});

    // Loading closes the idle Test window before the method is shown.
    const std::string method = std::string(methodFileHeader) + "\r\nMulti Valve|3|CW|0|false\r\n";
    EXPECT_TRUE(cmd::loadMethodText(method, "v.pmf").done());
    EXPECT_EQ(screen.told, (std::vector<std::string>{"open Test", "close Test", "open Method with 1 rows"}));

    // While the screen shows a method, manual control is refused and no window moves.
    screen.told.clear();
    EXPECT_EQ(cmd::runPump(10.0, PumpDirection::Dispense).code, cmd::code::methodWindowOpen);
    EXPECT_EQ(cmd::loadMethodText(method, "w.pmf").code, cmd::code::methodLoaded);
    EXPECT_TRUE(screen.told.empty());

    // Closing empties the table before the window goes.
    EXPECT_TRUE(cmd::closeMethod(cmd::Unsaved::Discard).done());
    EXPECT_EQ(screen.told, std::vector<std::string>{"close Method with 0 rows"});
    EXPECT_EQ(currentMethodMode(), MethodMode::None);
    EXPECT_EQ(cmd::resetMethod().code, cmd::code::noMethod);
}

} // namespace
