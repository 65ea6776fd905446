// The Run view beside a method run by the whole program against the simulated
// pump and valve at its real speed: it follows the rows and the valve, plots
// the moves, and the method takes about the time that the prediction said.
#include <chrono>
#include <algorithm>
#include <cmath>

#include "core/core.h"
#include "method/method_prediction.h"
#include "record/run_record_reader.h"
#include "record/run_recorder.h"
#include "support/e2e_program.h"
#include "windows/run_view_window.h"

namespace {

using namespace std::chrono;

// Ten rows, no Event: 2 uL at 600 uL/min is 0.2 s of motion.
constexpr const char* methodRows = "Aspirate|2.0000|600|0|false\r\n"
                                   "Multi Valve|3|CW|1|false\r\n"
                                   "Dispense|2.0000|600|0|false\r\n"
                                   "Multi Valve|5|CCW|0|false\r\n"
                                   "Aspirate|1.0000|1200|1|false\r\n"
                                   "Dispense|3.0000|1200|0|false\r\n"
                                   "Multi Valve|1|Short|1|false\r\n"
                                   "Wash|2.0000|300|0|false\r\n"
                                   "Multi Valve|2|CW|0|false\r\n"
                                   "Dispense|1.0000|600|1|false\r\n";

class RunView : public e2e::ProgramFixture {
  protected:
    std::string field(int id) const {
        return ui::windowText(ui::dlgItem(windowRegistry.runViewWindow.load(), id));
    }
};

TEST_F(RunView, FollowsTheMethodAndTheMethodTakesThePredictedTime) {
    controller.setSpeed(1.0);
    actuator.setSpeed(50.0);
    startProgram();
    ASSERT_TRUE(initialisePump());
    const ui::Handle method = openMethod(methodRows);
    ASSERT_NE(method, ui::nullHandle);
    command(msg::cmdRunView);
    ASSERT_NE(windowRegistry.runViewWindow.load(), ui::nullHandle);
    serveFor(300);
    EXPECT_NE(field(runview::checkField).find("One repetition: 10 rows"), std::string::npos)
        << field(runview::checkField);

    const MethodPrediction predicted = predictMethod(core.methodTable, calibration(), false, 1.0,
                                                     core.motionState.lastMoveForward.load());
    const auto started = steady_clock::now();
    click(method, methodctl::run);
    bool sawValveRow = false;
    ASSERT_TRUE(waitFor([&] {
        sawValveRow |= field(runview::rowField).rfind("2 of 10: Multi Valve to 3", 0) == 0 &&
                       field(runview::valveField) == "3";
        // The runner's own word: the last row's move and wait are over.
        return core.methodFinished.load() == 1;
    }, 30000));
    const double took = duration<double>(steady_clock::now() - started).count();
    RecordProperty("predicted_ms", static_cast<int>(predicted.seconds * 1000));
    RecordProperty("measured_ms", static_cast<int>(took * 1000));
    // Within 2 % on a quiet machine (the benchmark table); the bound here is
    // wide enough for a loaded or sanitized build and still catches a wait
    // counted wrong (each is a sixth of this method).
    EXPECT_NEAR(took, predicted.seconds, 0.08 * took) << "predicted " << predicted.seconds << " s";
    EXPECT_TRUE(sawValveRow);
    serveFor(200);

    // 2 + 3 + 2 + 1 dispensed and 2 + 1 aspirated, as the controller was told,
    // to the digits a microstep resolves at 2432 per uL.
    EXPECT_EQ(field(runview::volumeField), "5.000");
    EXPECT_EQ(field(runview::valveField), "2");
    const auto lines = ui::headless::paintedLines(windowRegistry.runViewWindow.load());
    ASSERT_EQ(lines.size(), 3u) << "volume, flow and valve traces";
    for (const auto& line : lines) EXPECT_GE(line.points.size(), 10u);

    // Saved under the name typed, with the extension the filter shows.
    const std::string typed = (scratch.dir() / "trace").string();
    ui::headless::setFileDialogResponder([typed](bool, std::string_view) { return ui::FileDialogResult{true, typed, "trace"}; });
    click(windowRegistry.runViewWindow.load(), runview::saveDataButton);
    EXPECT_EQ(ScratchDirectory::readFile(typed + ".csv").substr(0, 48), "seconds,volume_ul,flow_ul_per_min,valve_position");
    // A name ending in .xlsx is a workbook of numbers.
    const std::string workbook = typed + ".xlsx";
    ui::headless::setFileDialogResponder([workbook](bool, std::string_view) { return ui::FileDialogResult{true, workbook, "trace.xlsx"}; });
    click(windowRegistry.runViewWindow.load(), runview::saveDataButton);
    EXPECT_EQ(ScratchDirectory::readFile(workbook).substr(0, 2), "PK");
    EXPECT_FALSE(std::filesystem::exists(workbook + ".csv"));
}

// "Repeat N times": the method runs that often, the Method window's Repeat box
// shows that it repeats, and the record says the count. The box's own Run
// afterwards repeats until Reset again.
TEST_F(RunView, RepeatNTimesRunsTheMethodThatOftenAndTheRecordSaysSo) {
    startProgram();
    const ui::Handle method = openMethod("Multi Valve|3|CW|0|false\r\nMulti Valve|5|CW|0|false\r\n");
    ASSERT_NE(method, ui::nullHandle);
    command(msg::cmdRunView);
    const ui::Handle view = windowRegistry.runViewWindow.load();
    ASSERT_NE(view, ui::nullHandle);
    ui::input::editText(ui::dlgItem(view, runview::repeatCountField), "3");
    click(view, runview::runRepeatedButton);
    ASSERT_TRUE(waitFor([] { return core.methodFinished.load() == 1; }, 20000));
    EXPECT_EQ(core.repetitionsBegun.load(), 3);
    EXPECT_TRUE(ui::isChecked(ui::dlgItem(method, methodctl::repeat)));
    // Three times two valve lines, however soon the simulator reads the last.
    ASSERT_TRUE(waitForTexts(actuator, 6, 5000));
    EXPECT_EQ(e2e::texts(actuator.receivedLines()).size(), 6u);
    click(method, methodctl::reset);
    flushRunRecorder();
    std::string why;
    const std::optional<RunRecordContents> record = readRunRecord(lastRunRecordPath(), why);
    ASSERT_TRUE(record) << why;
    const auto count = std::find_if(record->about.begin(), record->about.end(),
                                    [](const auto& item) { return item.first == "repetitions"; });
    ASSERT_NE(count, record->about.end());
    EXPECT_EQ(count->second, std::vector<std::string>{"3"});

    // The box's own Run: no count left over, it repeats until Reset.
    click(method, methodctl::run);
    EXPECT_EQ(core.repetitionLimit.load(), 0);
    ASSERT_TRUE(waitFor([] { return core.repetitionsBegun.load() >= 5; }, 20000));
    EXPECT_EQ(core.methodFinished.load(), 0);
    click(method, methodctl::reset);

    // No count typed: told, nothing runs.
    ui::input::editText(ui::dlgItem(view, runview::repeatCountField), "");
    ui::headless::clearShownBoxes();
    click(view, runview::runRepeatedButton);
    ASSERT_EQ(ui::headless::shownBoxes().size(), 1u);
    EXPECT_EQ(ui::headless::shownBoxes()[0].text, "Type how many times the method is to run (0: until Reset).");
}

// Opened while a method waits at a gated row: the view tells the run as it
// is, not as it would have seen it from its opening.
TEST_F(RunView, OpenedDuringARunItTellsTheRowTheRepetitionTheCheckTheEventAndTheEnd) {
    startProgram();
    ASSERT_TRUE(initialisePump());
    const ui::Handle method = openMethod("Aspirate|2.0000|600|0|false\r\n"
                                         "Multi Valve|3|CW|0|true\r\n"
                                         "Dispense|2.0000|600|0|false\r\n");
    ASSERT_NE(method, ui::nullHandle);
    click(method, methodctl::run);
    ASSERT_TRUE(waitFor([] { return core.currentStep.load() == 0 && core.motionState.pumpMoving.load() == 0; }, 10000));
    serveFor(1500);
    command(msg::cmdRunView);
    ASSERT_NE(windowRegistry.runViewWindow.load(), ui::nullHandle);
    EXPECT_EQ(field(runview::rowField), "waiting for Event at row 2");
    // Counted from Run, not from the view's opening.
    EXPECT_EQ(field(runview::volumeField), "-2.000");
    EXPECT_NE(field(runview::elapsedField), "0:00");
    EXPECT_EQ(field(runview::remainingField), "waits for Event");
    EXPECT_NE(field(runview::checkField).find("One repetition: 3 rows"), std::string::npos)
        << field(runview::checkField);
    EXPECT_EQ(field(runview::pumpStateText), "Pump: ready (COM49)");

    click(method, methodctl::event);
    ASSERT_TRUE(waitFor([this] { return field(runview::rowField).rfind("2 of 3: Multi Valve to 3", 0) == 0; }, 5000))
        << field(runview::rowField);
    EXPECT_EQ(field(runview::repetitionField), "1");
    ASSERT_TRUE(waitFor([this] { return field(runview::rowField) == "finished, press Reset"; }, 10000))
        << field(runview::rowField);
}

} // namespace
