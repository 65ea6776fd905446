// The Run view on the Qt view beside a method run against the simulated pump
// and valve: a screenshot while it runs, and the plot saved as a PNG file.
#include <QDir>
#include <QImage>
#include <ctime>
#include <filesystem>

#include <gtest/gtest.h>

#include "app/main_window.h"
#include "app/messages.h"
#include "app/window_registry.h"
#include "core/controller_init.h"
#include "core/core.h"
#include "core/method_runner.h"
#include "method/method_file.h"
#include "method/method_table.h"
#include "platform/qt/qt_view.h"
#include "platform/ui/headless.h"
#include "platform/ui/operator_input.h"
#include "platform/ui/view.h"
#include "qt/driving.h"
#include "qt/qt_program.h"
#include "resources/dialog_templates.h"
#include "serial/channel.h"
#include "sim/pump_controller.h"
#include "sim/valve_actuator.h"
#include "support/scratch_directory.h"
#include "windows/method_window.h"
#include "windows/run_view_window.h"

namespace {

constexpr const char* methodRows = "Aspirate|40.0000|1200|0|false\r\n"
                                   "Multi Valve|4|CW|1|false\r\n"
                                   "Dispense|25.0000|600|1|false\r\n"
                                   "Multi Valve|2|CCW|0|false\r\n"
                                   "Dispense|15.0000|300|0|false\r\n"
                                   "Multi Valve|1|Short|1|false\r\n";

TEST(RunViewOnScreen, PlotsAMethodRunAndSavesThePlot) {
    ScratchDirectory scratch;
    std::filesystem::create_directory(scratch.dir() / "ports");
    sim::PumpController controller;
    sim::ValveActuator actuator;
    controller.setSpeed(4.0);
    actuator.setSpeed(20.0);
    ASSERT_TRUE(controller.start() && actuator.start());
    ASSERT_TRUE(controller.linkAt((scratch.dir() / "ports" / "COM49").string()));
    ASSERT_TRUE(actuator.linkAt((scratch.dir() / "ports" / "COM50").string()));
    ScratchDirectory::writeFile(scratch.dir() / "setup.txt", "com_pump=48\r\ncom_valve=49\r\npump=1\r\ngearbox=0\r\n");
    ScratchDirectory::writeFile(scratch.dir() / "flush.pmf", std::string(methodFileHeader) + "\r\n" + methodRows);

    QtProgram program;
    const ui::Handle main = program.main;
    ASSERT_NE(main, ui::nullHandle);
    ASSERT_TRUE(driving::waitFor([] { return windowRegistry.testWindow.load() != ui::nullHandle; }));
    ui::sendMessage(main, ui::WM_COMMAND, msg::cmdInitialisePump, 0);
    ASSERT_TRUE(driving::waitFor(
        [] { return core.initRunning.load() == 0 && windowRegistry.initWindow.load() == ui::nullHandle; }, 15000));
    ui::input::closeBox(windowRegistry.testWindow.load());
    driving::settle();

    // What Method > Open does once the file is chosen.
    const std::string path = (scratch.dir() / "flush.pmf").string();
    core.methodTable.stepCount = readMethodFile(core.methodTable, path.c_str());
    methodFilePathFor(path, core.methodFilePath);
    methodFileTitleFor(path, core.methodFileTitle);
    openMethodWindow();
    const ui::Handle method = windowRegistry.methodWindow.load();
    ASSERT_NE(method, ui::nullHandle);
    ui::sendMessage(main, ui::WM_COMMAND, msg::cmdRunView, 0);
    const ui::Handle runView = windowRegistry.runViewWindow.load();
    ASSERT_NE(runView, ui::nullHandle);
    driving::settle();

    ui::input::click(ui::dlgItem(method, 4010)); // Repeat
    ui::input::click(ui::dlgItem(method, 4004)); // Run
    ASSERT_TRUE(driving::waitFor([] { return core.currentStep.load() == 4; }, 20000));
    driving::waitFor([] { return false; }, 1500);

    QWidget* widget = program.view->widgetFor(runView);
    ASSERT_NE(widget, nullptr);
    // Made here too: on a fresh build this test may run before the others that make it.
    ASSERT_TRUE(QDir().mkpath(QStringLiteral(DOSEL_SCREENSHOT_DIR)));
    EXPECT_TRUE(widget->grab().save(QStringLiteral(DOSEL_SCREENSHOT_DIR "/run_view_running.png")));
    const std::string plot = (scratch.dir() / "plot.png").string();
    ASSERT_TRUE(ui::saveWindowImage(runView, runview::plotArea, plot));
    const QImage saved(QString::fromStdString(plot));
    EXPECT_EQ(saved.width(), runview::plotArea.width());
    EXPECT_EQ(saved.height(), runview::plotArea.height());

    // What the open view costs the whole program during the run, beside what
    // the same run costs without it (figures for the benchmark table).
    // The UI thread (this one) alone, in hundredths of a percent, is what the
    // view itself costs, without the simulator's and the cycle's share.
    const auto cpuOver = [](int ms, const char* open) {
        timespec before{}, after{}, threadBefore{}, threadAfter{};
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &before);
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &threadBefore);
        driving::waitFor([] { return false; }, ms);
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &after);
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &threadAfter);
        const auto seconds = [](timespec a, timespec b) {
            return static_cast<double>(b.tv_sec - a.tv_sec) + static_cast<double>(b.tv_nsec - a.tv_nsec) / 1e9;
        };
        ::testing::Test::RecordProperty(std::string("cpu_permille_run_view_") + open,
                                        static_cast<int>(seconds(before, after) / (ms / 1000.0) * 1000));
        ::testing::Test::RecordProperty(std::string("ui_thread_cpu_per_10000_run_view_") + open,
                                        static_cast<int>(seconds(threadBefore, threadAfter) / (ms / 1000.0) * 10000));
    };
    const int paintsBefore = ui::headless::paintCount(runView);
    cpuOver(3000, "open");
    RecordProperty("run_view_paints_per_10_s", (ui::headless::paintCount(runView) - paintsBefore) * 10 / 3);
    ui::input::closeBox(runView);
    cpuOver(3000, "closed");

    ui::input::click(ui::dlgItem(method, 4005)); // Reset
    core.methodTable.rows = {};
    core.methodTable.stepCount = 0;
}

} // namespace
