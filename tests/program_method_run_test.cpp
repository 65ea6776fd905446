// A method run by the whole program against the simulated pump and valve: the
// lines on the wire, the waits, the event gate, Repeat and Reset, and the file
// saved again byte for byte.
#include <algorithm>
#include <chrono>

#include "core/core.h"
#include "support/e2e_program.h"
#include "windows/screen_state.h"

namespace {

using namespace std::chrono;

// 10 uL at 600 uL/min: 24320 microsteps at 24320 per second, one second of
// device time for each move.
constexpr const char* methodRows = "Aspirate|10.0000|600|1|false\r\n"
                                   "Multi Valve|3|CW|0|false\r\n"
                                   "Dispense|10.0000|600|0|true\r\n";

class MethodRun : public e2e::ProgramFixture {
protected:
    std::vector<std::string> pumpLinesAfter(std::size_t skip) const {
        std::vector<std::string> all = e2e::texts(controller.receivedLines());
        if (all.size() <= skip) return {};
        return {all.begin() + static_cast<long>(skip), all.end()};
    }
};

TEST_F(MethodRun, PumpValveWaitEventRepeatAndReset) {
    startProgram();
    ASSERT_TRUE(initialisePump());
    const std::size_t initLines = e2e::texts(controller.receivedLines()).size();
    const ui::Handle method = openMethod(methodRows);
    ASSERT_NE(method, ui::nullHandle);
    EXPECT_EQ(core.methodTable.stepCount.load(), 3);

    click(method, methodctl::repeat);
    click(method, methodctl::run);
    // Row 0 moves, waits 1 s after the pump stopped; row 1 turns the valve; row 2 waits for Event.
    ASSERT_TRUE(waitForTexts(actuator, 1, 5000));
    serveFor(300);
    EXPECT_EQ(core.currentStep.load(), 1) << "the event-gated row does not start by itself";
    const std::vector<std::string> beforeEvent = pumpLinesAfter(initLines);
    ASSERT_GE(beforeEvent.size(), 2u);
    EXPECT_EQ(std::vector<std::string>(beforeEvent.end() - 2, beforeEvent.end()),
              (std::vector<std::string>{"VM=24320", "MR=-24320"}));
    EXPECT_EQ(e2e::texts(actuator.receivedLines()), (std::vector<std::string>{"cw3"}));

    // The valve row started after the move (1 s of device time) and the 1 s wait.
    const auto moveSent = textAt(controller, initLines + beforeEvent.size() - 1);
    const auto valveSent = textAt(actuator, 0);
    const auto moveMs = static_cast<long>(1000 / e2e::deviceSpeed);
    const long waited = duration_cast<milliseconds>(valveSent - moveSent).count();
    RecordProperty("valve_row_after_ms", static_cast<int>(waited));
    EXPECT_GE(waited, 1000 + moveMs - 10) << "never early";
    EXPECT_LE(waited, 1000 + moveMs + 2 * 50 + 60) << "late by at most the passes that notice the end";

    click(method, methodctl::event);
    ASSERT_TRUE(waitFor([&] { return pumpLinesAfter(initLines).size() >= beforeEvent.size() + 4; }, 5000))
        << "the Dispense row and, with Repeat, row 0 again";
    const std::vector<std::string> after = pumpLinesAfter(initLines + beforeEvent.size());
    EXPECT_EQ(std::vector<std::string>(after.begin(), after.begin() + 4),
              (std::vector<std::string>{"VM=24320", "MR=24320", "VM=24320", "MR=-24320"}));

    click(method, methodctl::reset);
    EXPECT_EQ(currentMethodMode(), MethodMode::Idle);
    EXPECT_EQ(core.currentStep.load(), -1);
    ASSERT_TRUE(waitFor([&] { return pumpLinesAfter(initLines).back() == "SL=0"; }, 5000));

    // Saved again, the file is the one that was opened.
    const std::string opened = ScratchDirectory::readFile(scratch.dir() / "run.pmf");
    std::filesystem::remove(scratch.dir() / "run.pmf");
    command(msg::cmdSaveMethod);
    EXPECT_EQ(ScratchDirectory::readFile(scratch.dir() / "run.pmf"), opened);
    EXPECT_TRUE(running());
}

TEST_F(MethodRun, NewMethodOpensTallInEditModeWithEveryRowNumbered) {
    startProgram();
    ui::input::closeBox(windowRegistry.testWindow.load());
    command(msg::cmdNewMethod);
    const ui::Handle method = windowRegistry.methodWindow.load();
    ASSERT_NE(method, ui::nullHandle);
    ui::headless::pumpMessages();
    EXPECT_EQ(currentMethodMode(), MethodMode::Editing);
    EXPECT_EQ(ui::windowRect(method).height(), screen.methodWindowTallHeight);
    const ui::Handle list = ui::dlgItem(method, methodctl::stepList);
    ASSERT_EQ(ui::itemCount(list), 99);
    EXPECT_EQ(ui::itemText(list, 0).substr(0, 2), " 1");
    EXPECT_EQ(ui::itemText(list, 98).substr(0, 2), "99");
    EXPECT_EQ(ui::itemText(list, 98).size(), 119u);
}

} // namespace
