#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "core/core.h"
#include "support/method_window_fixture.h"
#include "support/scratch_directory.h"
#include "windows/method_commands.h"
#include "windows/screen_state.h"

namespace {

using namespace method_test;

// The main window's share: record, and carry out the saves the Method window
// and the Save command post to it.
ui::LResult dispatchingMainProc(ui::Handle window, unsigned message, ui::WParam wParam, ui::LParam lParam) {
    recordingMainProc(window, message, wParam, lParam);
    if (message == ui::WM_COMMAND && ui::lowWord(wParam) == msg::cmdSaveMethod) saveMethodCommand();
    if (message == ui::WM_COMMAND && ui::lowWord(wParam) == msg::cmdSaveMethodAs) saveMethodAsCommand();
    return 0;
}

const std::string header = ";...PX pump method file...Do not edit!...\r\n";
const std::string threeRows = header + "Aspirate|10.0000|100|0|false\r\n" + "Multi Valve|3|CW|5|true\r\n" +
                              "2 Pos.Valve|2|Short|0|false\r\n";

class MethodCommandsTest : public MethodWindowFixture {
  protected:
    ui::WindowProc mainProc() const override { return dispatchingMainProc; }
    void SetUp() override {
        MethodWindowFixture::SetUp();
        ui::headless::setFileDialogResponder([this](bool save, std::string_view filter) {
            dialogs.push_back({save, std::string(filter)});
            return nextChoice;
        });
    }
    std::string file(const char* name) const { return (scratch.dir() / name).string(); }
    void choose(const char* name) { nextChoice = {true, file(name), name}; }
    void cancelDialogs() { nextChoice = {}; }
    ui::Handle methodWindow() const { return windowRegistry.methodWindow.load(); }
    void run(void (*command)()) {
        command();
        ui::headless::pumpMessages();
        window = methodWindow();
    }
    void openFile(const char* name, const std::string& bytes) {
        ScratchDirectory::writeFile(file(name), bytes);
        choose(name);
        run(openMethodCommand);
        ASSERT_NE(methodWindow(), ui::nullHandle);
    }
    std::vector<ui::headless::ShownBox> boxes() const { return ui::headless::shownBoxes(); }

    struct Dialog {
        bool save;
        std::string filter;
    };
    std::vector<Dialog> dialogs;
    ui::FileDialogResult nextChoice;
    ScratchDirectory scratch;
};

TEST_F(MethodCommandsTest, NewOpensAnEmptyMethodInEditMode) {
    setTitle("old.pmf");
    core.methodTable.stepCount.store(4);
    run(newMethodCommand);
    ASSERT_NE(methodWindow(), ui::nullHandle);
    EXPECT_EQ(std::string(core.methodFileTitle.data()), "");
    EXPECT_EQ(std::string(core.methodFilePath.data()), "");
    EXPECT_EQ(currentMethodMode(), MethodMode::Editing);
    EXPECT_EQ(ui::itemCount(ui::dlgItem(methodWindow(), methodctl::stepList)), 99);
    EXPECT_EQ(takeLines(core.pump).front(), "SL=0");
}

TEST_F(MethodCommandsTest, OpenLoadsTheChosenFile) {
    openFile("run.pmf", threeRows);
    ASSERT_EQ(dialogs.size(), 1u);
    EXPECT_FALSE(dialogs[0].save);
    EXPECT_EQ(dialogs[0].filter, "*.pmf");
    EXPECT_EQ(ui::windowText(window), "run.pmf");
    EXPECT_EQ(ui::windowText(item(methodctl::name)), "Method: run");
    EXPECT_EQ(core.methodTable.stepCount.load(), 3);
    EXPECT_EQ(ui::itemCount(item(methodctl::stepList)), 3);
    EXPECT_EQ(currentMethodMode(), MethodMode::Idle);
    EXPECT_EQ(rowText(1), "Multi Valve|3|CW|5|true");
}

// The dialogs start where the operator's files are, never in the program's
// own start directory: the method's file, else the folder used last, else
// ~/Documents, else the home folder.
TEST_F(MethodCommandsTest, FileDialogsStartWhereTheOperatorsFilesAre) {
    const char* homeWas = std::getenv("HOME");
    const std::string savedHome = homeWas != nullptr ? homeWas : "";
    const std::filesystem::path home = scratch.dir() / "home";
    std::filesystem::create_directories(home / "Documents");
    setenv("HOME", home.c_str(), 1);

    run(openMethodCommand); // cancelled: no method file yet
    EXPECT_EQ(ui::headless::fileDialogStart(), (home / "Documents").string());
    openFile("run.pmf", threeRows);
    ui::headless::pumpMessages();
    run(saveMethodAsCommand);
    EXPECT_EQ(ui::headless::fileDialogStart(), file("run.pmf")) << "the method's own file";
    core.methodFilePath.fill('\0');
    cancelDialogs();
    run(openMethodCommand);
    EXPECT_EQ(ui::headless::fileDialogStart(), scratch.dir().string()) << "the folder used last";

    ui::headless::reset(); // a new run of the program
    ui::headless::setFileDialogResponder([](bool, std::string_view) { return ui::FileDialogResult{}; });
    std::filesystem::remove(home / "Documents");
    run(openMethodCommand);
    EXPECT_EQ(ui::headless::fileDialogStart(), home.string());
    setenv("HOME", savedHome.c_str(), 1);
}

TEST_F(MethodCommandsTest, AFileThatCannotBeLoadedOpensNoWindow) {
    struct Case {
        const char* what;
        const char* name;
        std::string bytes; // empty: no such file
        bool cancel;
        const char* why; // the box's second line
    };
    // Neither may hang the user-interface thread.
    ASSERT_EQ(mkfifo(file("fifo.pmf").c_str(), 0644), 0);
    ASSERT_EQ(symlink("/dev/zero", file("zeros.pmf").c_str()), 0);
    const Case cases[] = {
        {"cancelled", "run.pmf", threeRows, true, ""},
        {"no rows", "empty.pmf", header, false, "no steps"},
        {"four fields", "bad.pmf", header + "Aspirate|10.0000|100|0\r\n", false,
         "line 2: a step needs five fields separated by \"|\""},
        {"a decimal comma", "comma.pmf", header + "Aspirate|1,5|600|0|false\r\n", false,
         "line 2: volume '1,5' is not a number: use a decimal point"},
        {"missing", "missing.pmf", "", false, "No such file or directory"},
        {"a FIFO", "fifo.pmf", "", false, "not a regular file"},
        {"a link to a device", "zeros.pmf", "", false, "not a regular file"},
    };
    for (const Case& c : cases) {
        ui::headless::clearShownBoxes();
        if (!c.bytes.empty()) ScratchDirectory::writeFile(file(c.name), c.bytes);
        if (c.cancel) cancelDialogs();
        else choose(c.name);
        takeLines(core.pump);
        run(openMethodCommand);
        EXPECT_EQ(methodWindow(), ui::nullHandle) << c.what;
        EXPECT_EQ(core.methodTable.stepCount.load(), 0) << c.what;
        EXPECT_EQ(currentMethodMode(), MethodMode::Idle) << c.what;
        EXPECT_EQ(takeLines(core.pump), std::vector<std::string>{"SL=0"}) << "stop line before the dialog: " << c.what;
        const auto shown = boxes();
        if (c.cancel) {
            EXPECT_TRUE(shown.empty());
        } else {
            ASSERT_EQ(shown.size(), 1u) << c.what;
            EXPECT_EQ(shown[0].text, std::string("There was a problem with this file\n") + c.why);
            EXPECT_EQ(shown[0].caption, "fyi");
        }
    }
}

TEST_F(MethodCommandsTest, SaveWritesTheMethodToItsFile) {
    openFile("run.pmf", threeRows);
    setRow(1, "Multi Valve", "4", "CCW", "5", "true");
    core.methodModified.store(1);
    run(saveMethodCommand);
    EXPECT_EQ(ScratchDirectory::readFile(file("run.pmf")),
              header + "Aspirate|10.0000|100|0|false\r\n" + "Multi Valve|4|CCW|5|true\r\n" +
                  "2 Pos.Valve|2|Short|0|false\r\n");
    EXPECT_EQ(core.methodModified.load(), 0);
    EXPECT_EQ(dialogs.size(), 1u) << "no dialog for a method with a file";
    EXPECT_NE(methodWindow(), ui::nullHandle);
}

TEST_F(MethodCommandsTest, SaveAsNamesTheFileWithPmf) {
    struct Case {
        const char* chosen;
        const char* written;
    };
    const Case cases[] = {{"run", "run.pmf"}, {"run.txt", "run.pmf"}, {"a.b.pmf", "a.pmf"}};
    std::filesystem::create_directory(scratch.dir() / "my.data");
    openFile("start.pmf", threeRows);
    for (const Case& c : cases) {
        std::filesystem::remove(scratch.dir() / "my.data" / c.written);
        const std::string chosen = "my.data/" + std::string(c.chosen);
        nextChoice = {true, file(chosen.c_str()), c.chosen};
        run(saveMethodAsCommand);
        EXPECT_EQ(ScratchDirectory::readFile(scratch.dir() / "my.data" / c.written), threeRows) << c.chosen;
        EXPECT_EQ(std::string(core.methodFilePath.data()), (scratch.dir() / "my.data" / c.written).string());
        EXPECT_EQ(std::string(core.methodFileTitle.data()), c.chosen);
        EXPECT_EQ(ui::windowText(window), c.chosen) << "the window shows the new title";
    }
    EXPECT_TRUE(dialogs.back().save);
    EXPECT_EQ(dialogs.back().filter, "*.pmf");
}

TEST_F(MethodCommandsTest, SaveAsAsksBeforeReplacingAFileUnderItsNewName) {
    openFile("run.pmf", threeRows);
    setRow(0, "Dispense", "1.0000", "60", "0", "false");
    for (int answer : {ui::IDNO, ui::IDYES}) {
        ui::headless::clearShownBoxes();
        ui::headless::setBoxResponder([answer](const ui::headless::ShownBox&) { return answer; });
        choose("run.txt");
        run(saveMethodAsCommand);
        const auto shown = boxes();
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_NE(shown[0].text.find("run.pmf"), std::string::npos);
        EXPECT_EQ(ScratchDirectory::readFile(file("run.pmf")).find("Dispense") != std::string::npos,
                  answer == ui::IDYES);
    }
}

TEST_F(MethodCommandsTest, SavingBeforeClosingANewMethodClosesTheWindow) {
    run(newMethodCommand);
    setRow(0, "Aspirate", "10.0000", "100", "0", "false");
    click(methodctl::endEdit);
    ASSERT_EQ(core.methodTable.stepCount.load(), 1);
    ui::headless::setBoxResponder([](const ui::headless::ShownBox&) { return ui::IDYES; });

    cancelDialogs();
    click(methodctl::close);
    EXPECT_NE(methodWindow(), ui::nullHandle) << "the Save as dialog was cancelled";
    EXPECT_EQ(screen.closeAfterSave.load(), 0);

    choose("new");
    click(methodctl::close);
    EXPECT_EQ(methodWindow(), ui::nullHandle);
    EXPECT_EQ(ScratchDirectory::readFile(file("new.pmf")), header + "Aspirate|10.0000|100|0|false\r\n");
    EXPECT_EQ(currentMethodMode(), MethodMode::None);
}

TEST_F(MethodCommandsTest, AFailedSaveIsReportedAndKeepsTheWindowOpen) {
    openFile("run.pmf", threeRows);
    std::filesystem::remove(file("run.pmf"));
    std::filesystem::create_directory(file("run.pmf")); // cannot be replaced by a file
    core.methodModified.store(1);
    ui::headless::setBoxResponder([](const ui::headless::ShownBox&) { return ui::IDYES; });
    click(methodctl::close);
    const auto shown = boxes();
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[1].caption, "Error");
    EXPECT_EQ(core.methodModified.load(), 1);
    EXPECT_NE(methodWindow(), ui::nullHandle);
    EXPECT_EQ(screen.closeAfterSave.load(), 0);

    // Save as into a folder that does not exist: the old file stays the method's.
    nextChoice = {true, file("nowhere/x"), "x"};
    run(saveMethodAsCommand);
    EXPECT_EQ(boxes().back().caption, "Error");
    EXPECT_EQ(std::string(core.methodFileTitle.data()), "run.pmf");
    EXPECT_EQ(ui::windowText(window), "run.pmf");
}

} // namespace
