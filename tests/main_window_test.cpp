// The main window on the headless layer: start-up and shut-down, the command
// refusals, device time-outs, help, the Enter rule and the Method window sizes.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "app/main_window.h"
#include "app/messages.h"
#include "app/remote_control.h"
#include "app/window_registry.h"
#include "command/remote_lock.h"
#include "core/controller_init.h"
#include "core/core.h"
#include "core/method_runner.h"
#include "method/method_file.h"
#include "method/method_table.h"
#include "platform/ui/headless.h"
#include "platform/ui/operator_input.h"
#include "platform/ui/view.h"
#include "pump/pump_settings.h"
#include "resources/dialog_templates.h"
#include "serial/channel.h"
#include "settings/configured_port.h"
#include "support/file_size_limit.h"
#include "support/scratch_directory.h"
#include "windows/error_window.h"
#include "windows/info_window.h"
#include "windows/method_window.h"
#include "windows/screen_state.h"
#include "windows/setup_window.h"

namespace {

// Runs the real main window on the headless layer. The core, the window registry and the layer
// itself are global and outlive a test, so SetUp and TearDown must bring them back to a known
// state; a new setting that a test changes needs its reset in TearDown as well.
class MainWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        ui::initialise();
        resources::installDialogTemplates();
        ui::setKeyDownHook(enterKeyRule);
        // -1 stands for no port. Both channels start that way, so a test sees a port only if its
        // setup.txt names one.
        core.pump.portIndex = -1;
        core.valve.portIndex = -1;
    }
    void TearDown() override {
        // The window has to go first, while the layer and the settings it writes on closing are
        // still there. The resets below come after it, or the closing would save the reset values.
        closeProgram();
        // A port that was named in setup.txt but could not be opened is remembered so that it can
        // be written back. Without this, the next test would find that number in its own file.
        for (const SerialChannel* channel : {&core.pump, &core.valve}) forgetUnopenedPort(*channel);
        ui::setKeyDownHook(nullptr);
        ui::shutdown();
        ui::headless::reset();
        core.initRunning = 0;
        core.methodMode = static_cast<int>(MethodMode::None);
        // Not the 0 that a start without settings gives, so a later test expecting 0 proves that
        // the start set it.
        core.pumpSettings.pumpSize = 1;
        core.pumpSettings.gearbox = 0;
        core.pumpSettings.useMeasuredUlPerRev = 0;
        core.pumpSettings.backlashEnabled = 0;
        core.pumpSettings.backlashUl = 1.0;
        // The measured volumes are changed by a setup.txt that is read, so they go back to the
        // defaults one pump size at a time.
        for (int n = 0; n < pumpSizeCount; ++n) core.pumpSettings.measuredUlPerRev[n] = defaultMeasuredUlPerRev[n];
    }

    void startProgram() {
        // ASSERT_NE leaves only this helper when it fails, not the test that called it. The
        // messages posted during creation are delivered before it returns, so the tests see a
        // program that has finished starting.
        main = createMainWindow();
        ASSERT_NE(main, ui::nullHandle);
        ui::headless::pumpMessages();
    }
    void closeProgram() {
        // Asking isWindow first lets a test close the program itself and TearDown call this again.
        // The main window may also survive the call, when a question about unsaved changes is
        // answered with Cancel.
        if (ui::isWindow(main)) ui::input::closeBox(main);
        ui::headless::pumpMessages();
    }
    void command(int id) {
        // Sending runs the handler at once, as a menu choice would. Pumping afterwards delivers
        // what the handler posted, so the checks after command() see its full effect.
        ui::sendMessage(main, ui::WM_COMMAND, static_cast<ui::WParam>(id), 0);
        ui::headless::pumpMessages();
    }
    void userMessage(unsigned code, ui::LParam lParam = 0) {
        // The code of a user message travels in wParam and its detail, such as the device of a
        // time-out, in lParam.
        ui::sendMessage(main, ui::WM_USER, code, lParam);
        ui::headless::pumpMessages();
    }
    std::vector<std::string> boxTexts() const {
        // Text and caption are joined by a bar so one comparison covers both. A box without a
        // caption ends in the bar.
        std::vector<std::string> texts;
        for (const auto& box : ui::headless::shownBoxes()) texts.push_back(box.text + "|" + box.caption);
        return texts;
    }
    // The registry holds one handle for each kind of window, and null means that it is closed.
    static bool isOpen(const std::atomic<ui::Handle>& entry) { return entry.load() != ui::nullHandle; }

    // As a member it is made before SetUp and removed after TearDown, so the setup.txt written
    // when the main window closes still lands inside it.
    ScratchDirectory scratch;
    ui::Handle main = ui::nullHandle;
};

TEST_F(MainWindowTest, StartWithoutSettingsOpensTheTestWindowAndWritesTheDefaultsOnClose) {
    startProgram();
    EXPECT_TRUE(boxTexts().empty());
    EXPECT_TRUE(isOpen(windowRegistry.testWindow));
    // With no setup.txt the start chooses pump size 0 itself.
    EXPECT_EQ(core.pumpSettings.pumpSize.load(), 0);
    EXPECT_EQ(ui::windowText(main), "DOSEL Version 20170426a");
    const ui::Rect area = ui::workArea();
    // Half the width and half the height from the top left corner, a quarter of the work area:
    // 1000 by 800 would give 500 by 400.
    EXPECT_EQ(ui::windowRect(main), (ui::Rect{0, 0, area.width() / 2, area.height() / 2}));
    closeProgram();
    EXPECT_EQ(ui::headless::quitCode(), 0);
    EXPECT_FALSE(isOpen(windowRegistry.testWindow));
    // Compared byte for byte, since the order of the keys, the CRLF line ends and the digits are
    // all part of the format: four decimals for the measured volumes, eight for the backlash.
    EXPECT_EQ(ScratchDirectory::readFile(scratch.dir() / "setup.txt"),
              "com_pump=-1\r\ncom_valve=-1\r\ngearbox=0\r\npump=0\r\npump_ul_0=4.0090\r\npump_ul_1=100.5500\r\n"
              "pump_ul_2=628.4360\r\npump_ul_3=750.0460\r\nenable_pump_ul=0\r\nbl_enable=0\r\nbl_value=1.00000000\r\n");
}

TEST_F(MainWindowTest, WhileARemoteClientHoldsTheLockTheTitlesSaySoUntilTheOperatorBreaksIt) {
    startProgram();
    ASSERT_TRUE(isOpen(windowRegistry.testWindow));
    // The three texts are the identifier, the kind of client and its address. The titles may use
    // only the last two, as scheduler-7 is what opens the lock.
    ASSERT_EQ(cmd::takeRemoteLock({"scheduler-7", "SiLA 2", "10.0.0.7"}, std::chrono::seconds(0)),
              cmd::LockTaken::Done);
    ui::headless::pumpMessages();
    // Who holds it, never the identifier that opens it.
    const std::string mark = " - locked by the SiLA 2 client at 10.0.0.7";
    // The mark is added to the usual title, and the titles of windows already open change once the
    // messages are delivered.
    EXPECT_EQ(ui::windowText(main), "DOSEL Version 20170426a" + mark);
    EXPECT_EQ(ui::windowText(windowRegistry.testWindow.load()), "Test" + mark);
    // A Test window opened while locked says it too.
    ui::input::closeBox(windowRegistry.testWindow.load());
    ui::headless::pumpMessages();
    command(msg::cmdTest);
    // This window was created after the lock was taken, so no change of the lock could have told
    // it; it must look up the holder when it opens.
    EXPECT_EQ(ui::windowText(windowRegistry.testWindow.load()), "Test" + mark);

    // Cleared so that the list compared at the end holds just the answers to the two break
    // commands.
    ui::headless::clearShownBoxes();
    command(msg::cmdBreakRemoteLock);
    ui::headless::pumpMessages();
    EXPECT_FALSE(cmd::remoteLockHolder());
    EXPECT_EQ(ui::windowText(main), "DOSEL Version 20170426a");
    EXPECT_EQ(ui::windowText(windowRegistry.testWindow.load()), "Test");
    // A second break finds no holder. It must say so instead of repeating the first answer or
    // staying silent.
    command(msg::cmdBreakRemoteLock);
    ui::headless::pumpMessages();
    std::vector<std::string> said;
    for (const auto& box : ui::headless::shownBoxes())
        said.push_back(box.text);
    EXPECT_EQ(said, (std::vector<std::string>{"The lock of the SiLA 2 client at 10.0.0.7 was "
                                              "broken: every remote client may move the "
                                              "pump again.",
                                              "No remote client holds the lock."}));
}

TEST_F(MainWindowTest, PortsThatCannotBeOpenedAreReportedAndKeptInTheFileUntilChosenInSetup) {
    // COM45 and COM46 have no device behind them.
    ScratchDirectory::writeFile(scratch.dir() / "setup.txt", "com_pump=44\r\ncom_valve=45\r\n");
    startProgram();
    // The numbers in the file count from 0 while the names count from 1, so com_pump=44 is
    // reported as COM45. Each port gets a box of its own, and the second is tried although the
    // first failed.
    EXPECT_EQ(boxTexts(), (std::vector<std::string>{"Cannot open pump serial port.\nCOM45: no device; link one as ports/COM45|",
                                                    "Cannot open valve serial port.\nCOM46: no device; link one as ports/COM46|"}));
    // In memory both ports are now none, although the file still names them. What is saved later
    // can therefore not come from portIndex alone.
    EXPECT_EQ(core.pump.portIndex.load(), -1);
    EXPECT_EQ(core.valve.portIndex.load(), -1);

    // Apply with the pump list left at the "none" shown for its missing port,
    // and "none" picked for the valve.
    command(msg::cmdSetup);
    const ui::Handle setup = windowRegistry.setupWindow.load();
    ASSERT_NE(setup, ui::nullHandle);
    // Entry 0 is "none". Choosing it for the valve is a decision of the operator, while the pump
    // list shows the same entry untouched; Apply has to tell the two apart.
    ui::input::choose(ui::dlgItem(setup, setupValvePortList), 0);
    ui::input::click(ui::dlgItem(setup, setupApplyButton));
    ui::headless::pumpMessages();
    EXPECT_EQ(core.pump.portIndex.load(), -1);
    closeProgram();
    // The first 27 characters are exactly the two port lines, 13 and 14 with their CRLF. The pump
    // keeps its 44 because nobody chose for it, and the valve becomes -1.
    EXPECT_EQ(ScratchDirectory::readFile(scratch.dir() / "setup.txt").substr(0, 27), "com_pump=44\r\ncom_valve=-1\r\n");
}

// A setup.txt that is there but is not read is never written over: the
// operator is told at the start which file, why and that it is kept; an Apply
// in Setup says the settings are not saved. A generously annotated file is read.
TEST_F(MainWindowTest, ASetupFileThatWasNotReadIsKeptAndTheOperatorIsToldWhy) {
    const std::filesystem::path file = scratch.dir() / "setup.txt";
    // The settings stand after more than 81,000 bytes of comments, so a reader that gave up early
    // or used a small fixed buffer would miss them.
    std::string annotated;
    while (annotated.size() < 81 * 1000)
        annotated += "# Pump head 2 was measured again after the service; see the lab book.\r\n";
    annotated += "pump=2\r\npump_ul_2=512.34\r\nenable_pump_ul=1\r\nbl_enable=1\r\nbl_value=2.5\r\n";
    // A file to put in place of setup.txt, and the reason the operator must be given if it is not
    // read.
    struct Case {
        const char* what;
        void (*make)(const std::filesystem::path&, const std::string&);
        const char* reason; // nullptr: read
    } const cases[] = {
        {"81 KB of annotated lines", [](const auto& path, const std::string& text) { ScratchDirectory::writeFile(path, text); },
         nullptr},
        {"a FIFO", [](const auto& path, const std::string&) { ASSERT_EQ(mkfifo(path.c_str(), 0644), 0); },
         "not a regular file"},
        {"over 1 MiB", [](const auto& path, const std::string& text) {
             // The 1,048,576 newlines alone reach the limit, and the annotated text in front takes
             // the file over it. It is refused for its size although its settings are well formed.
             ScratchDirectory::writeFile(path, text + std::string(1024 * 1024, '\n'));
         }, "larger than 1 MiB"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The file of the previous round has to go first: mkfifo fails on a path that exists, and
        // writing to a FIFO left there could block.
        std::filesystem::remove(file);
        c.make(file, annotated);
        // The type is asked for without opening the file, as opening a FIFO may wait for the other
        // end. The size is taken for a regular file only, since file_size reports an error for
        // other kinds.
        const auto before = std::filesystem::symlink_status(file).type();
        const std::uintmax_t size = before == std::filesystem::file_type::regular ? std::filesystem::file_size(file) : 0;
        // Neither of the possible results, so both are seen to come from the start: 0 when the
        // file was refused, 2 from its pump=2 line when it was read.
        core.pumpSettings.pumpSize = 1;
        ui::headless::clearShownBoxes();
        startProgram();
        const std::string kept = file.string() + " was not read (" + (c.reason ? c.reason : "") +
                                 "). The program starts without its settings, and the file is kept as it is: nothing "
                                 "is written over it.|Error";
        EXPECT_EQ(boxTexts(), c.reason ? std::vector<std::string>{kept} : std::vector<std::string>{});
        EXPECT_EQ(core.pumpSettings.pumpSize.load(), c.reason ? 0 : 2);
        command(msg::cmdSetup);
        const ui::Handle setup = windowRegistry.setupWindow.load();
        ASSERT_NE(setup, ui::nullHandle);
        // Entry 3 differs from the size in force in every round, so Apply has a real change to
        // save or to refuse.
        ui::input::choose(ui::dlgItem(setup, setupPumpSizeList), 3);
        ui::input::click(ui::dlgItem(setup, setupApplyButton));
        ui::headless::pumpMessages();
        if (c.reason) {
            // The last box is taken, because the one from the start is still in the list before
            // it.
            EXPECT_EQ(boxTexts().back(), "The settings are not saved: " + file.string() +
                                             " was not read at start and is kept as it is.|Error");
        }
        closeProgram();
        // Checked after the close, since closing writes the settings too. Neither Apply nor the
        // close may put a regular file in place of the FIFO.
        EXPECT_EQ(std::filesystem::symlink_status(file).type(), before);
        if (c.reason && before == std::filesystem::file_type::regular) {
            // The size is compared and not the content, which is enough to notice settings written
            // over more than 1 MiB.
            EXPECT_EQ(std::filesystem::file_size(file), size);
        }
        if (!c.reason) {
            // pump=3 is the choice made in Setup. The other two are values from the annotated file
            // in the format of the writer: 512.34 comes back as 512.3400 and not as the default
            // 628.4360, so they were read and kept.
            const std::string written = ScratchDirectory::readFile(file);
            EXPECT_NE(written.find("pump=3\r\n"), std::string::npos) << written;
            EXPECT_NE(written.find("pump_ul_2=512.3400\r\n"), std::string::npos) << written;
            EXPECT_NE(written.find("bl_value=2.50000000\r\n"), std::string::npos) << written;
        }
    }
}

// Apply saves the settings at once: a kill right after it loses nothing. A
// write that fails (a full disk) is told, and the old file stays whole.
TEST_F(MainWindowTest, SetupApplySavesAtOnceSoAKillLosesNothingAndAFailedSaveIsTold) {
    const std::filesystem::path file = scratch.dir() / "setup.txt";
    // The window is looked up on each call, because the child and the parent each open a Setup
    // window of their own.
    const auto applyBacklash = [](const char* volume) {
        const ui::Handle setup = windowRegistry.setupWindow.load();
        ui::setCheck(ui::dlgItem(setup, setupBacklashEnable), true);
        ui::input::editText(ui::dlgItem(setup, setupBacklashField), volume);
        ui::input::click(ui::dlgItem(setup, setupApplyButton));
        ui::headless::pumpMessages();
    };
    // The child plays the run that is killed. It works in the same scratch directory, and the
    // parent has not started its own main window yet, so the two do not compete for the file.
    const pid_t child = fork();
    if (child == 0) {
        startProgram();
        command(msg::cmdSetup);
        applyBacklash("2.5");
        // SIGKILL cannot be handled, so neither the closing of the window nor a destructor runs.
        // Nothing but the Apply can have written the file, and the scratch directory is still
        // there for the parent.
        kill(getpid(), SIGKILL);
    }
    ASSERT_GT(child, 0);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // Death by any other signal, or an ordinary exit, would mean the child failed before it
    // reached the kill, and the file would then prove nothing.
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
    const std::string saved = ScratchDirectory::readFile(file);
    EXPECT_NE(saved.find("bl_enable=1\r\nbl_value=2.50000000\r\n"), std::string::npos) << saved;

    startProgram();
    // The parent reads back what the killed child saved, which also makes 2.5 the value the failed
    // save must not disturb.
    EXPECT_EQ(core.pumpSettings.backlashUl.load(), 2.5);
    command(msg::cmdSetup);
    ui::headless::clearShownBoxes();
    {
        // While this object lives, files cannot grow past 16 bytes, far less than the settings
        // need, so the save fails much as on a full disk. The block ends before the checks, which
        // keeps the limit to this one Apply.
        const FileSizeLimit full(16);
        applyBacklash("3.5");
    }
    ASSERT_EQ(boxTexts().size(), 1u);
    EXPECT_EQ(boxTexts()[0], "The settings could not be saved to " + file.string() +
                                 ": File too large. The file there is left as it was.|Error");
    // Still the whole text with 2.5. A save that cut the old file short before writing would leave
    // at most 16 bytes here.
    EXPECT_EQ(ScratchDirectory::readFile(file), saved);
}

TEST_F(MainWindowTest, ClosingWithUnsavedMethodChangesAsksAndEndsOnlyWhenSavedOrDropped) {
    // One way of answering the question, and whether the program ends after it. saveDialogAccepts
    // matters only where the answer leads to the file dialog.
    struct Case {
        const char* what;
        int answer;
        bool saveDialogAccepts;
        bool ends;
        bool terminatedWhileAsked = false;
    };
    const std::filesystem::path saved = scratch.dir() / "kept.pmf";
    for (const Case c : {Case{"Cancel", ui::IDCANCEL, true, false}, Case{"Yes, Save as cancelled", ui::IDYES, false, false},
                         Case{"Yes, saved", ui::IDYES, true, true}, Case{"No", ui::IDNO, true, true},
                         Case{"terminated while asked, then Yes", ui::IDYES, true, true, true}}) {
        SCOPED_TRACE(c.what);
        // An earlier round may have saved the method, and its file would make this round look as
        // if it had saved too.
        std::filesystem::remove(saved);
        startProgram();
        // The Test window opens at the start, and a new method is refused as long as it is there.
        ui::input::closeBox(windowRegistry.testWindow.load());
        command(msg::cmdNewMethod); // a new method without a name, in Edit mode
        const ui::Handle method = windowRegistry.methodWindow.load();
        ASSERT_NE(method, ui::nullHandle);
        // Adds a row with volume 5 and rate 300, so there is something unsaved that can be
        // recognised in the file afterwards.
        ui::input::click(ui::dlgItem(method, methodctl::dispense));
        ui::input::editText(ui::dlgItem(method, methodctl::volume), "5");
        ui::input::editText(ui::dlgItem(method, methodctl::rate), "300");
        ui::headless::pumpMessages();
        ui::headless::clearShownBoxes();
        // Called in place of the operator while the question is on the screen. The termination is
        // sent and not posted, so it is handled before the answer is given, inside the handling of
        // the close.
        ui::headless::setBoxResponder([&](const ui::headless::ShownBox&) {
            if (c.terminatedWhileAsked) msg::sendUser(main, msg::terminateProgram);
            return c.answer;
        });
        // The method has no name yet, so Yes leads to this dialog. A refusal there has to count as
        // a cancelled close, or the changes would be lost.
        ui::headless::setFileDialogResponder([&](bool, std::string_view) {
            return ui::FileDialogResult{c.saveDialogAccepts, saved.string(), "kept.pmf"};
        });

        ui::input::closeBox(main);
        ui::headless::pumpMessages();
        // One question in each case: neither a cancelled Save as nor a termination in the meantime
        // may ask again.
        EXPECT_EQ(boxTexts(), (std::vector<std::string>{"Do you want to save this method before closing?|?"}));
        // Both windows stay or both go. A cancelled close must not leave the main window without
        // its Method window.
        EXPECT_EQ(ui::isWindow(main), !c.ends);
        EXPECT_EQ(isOpen(windowRegistry.methodWindow), !c.ends);
        // A file needs three things: Yes, an accepted dialog and no termination while the question
        // was open. In the last case the answer is Yes, yet nothing is saved, since the program
        // has already ended by then.
        const bool written = c.answer == ui::IDYES && c.saveDialogAccepts && !c.terminatedWhileAsked;
        ASSERT_EQ(std::filesystem::exists(saved), written);
        if (written) {
            EXPECT_NE(ScratchDirectory::readFile(saved).find("Dispense|5.0000|300|"), std::string::npos);
        }

        // Two of the cases leave the program running with unsaved changes. Answering No from here
        // on lets closeProgram end it, so the next round starts afresh.
        ui::headless::setBoxResponder([](const ui::headless::ShownBox&) { return ui::IDNO; });
        closeProgram();
        ASSERT_FALSE(ui::isWindow(main));
    }
}

TEST_F(MainWindowTest, NoQuestionWithoutUnsavedChangesNorOnTermination) {
    // A method file of one row, for the round that opens a method without changing it.
    ScratchDirectory::writeFile(scratch.dir() / "run.pmf", std::string(methodFileHeader) + "\r\nDispense|5|600|0|false\r\n");
    ui::headless::setFileDialogResponder(
        [&](bool, std::string_view) { return ui::FileDialogResult{true, (scratch.dir() / "run.pmf").string(), "run.pmf"}; });
    for (const bool unsaved : {false, true}) {
        startProgram();
        ui::input::closeBox(windowRegistry.testWindow.load());
        command(unsaved ? msg::cmdNewMethod : msg::cmdOpenMethod);
        ASSERT_TRUE(isOpen(windowRegistry.methodWindow));
        // Confirms that the two rounds differ as meant: a method read from the file is unmodified,
        // a new one counts as modified from the beginning.
        ASSERT_EQ(core.methodModified.load(), unsaved ? 1 : 0);
        if (unsaved) {
            // What the termination signal's watcher thread posts.
            std::thread([this] { msg::postUser(main, msg::terminateProgram); }).join();
            // Posting only queues the message, and the thread has been joined, so it is waiting by
            // now. It is handled here, on the thread that owns the windows.
            ui::headless::pumpMessages();
        } else {
            closeProgram();
        }
        // Two different reasons for the same silence: the first round has nothing to save, and in
        // the second a termination drops the changes without asking.
        EXPECT_TRUE(boxTexts().empty());
        EXPECT_FALSE(ui::isWindow(main));
        EXPECT_EQ(ui::headless::quitCode(), 0);
    }
}

TEST_F(MainWindowTest, ConflictingWindowsAreNamedBeforeTheInitialisationAndTheWindowsOwnCopy) {
    startProgram();
    command(msg::cmdNewMethod);
    command(msg::cmdOpenMethod);
    // Both ways to a Method window, new and open, are refused with the same text while the Test
    // window is there.
    EXPECT_EQ(boxTexts(), (std::vector<std::string>(2, "Please close the Test window.|fyi")));
    ui::headless::clearShownBoxes();

    ui::input::closeBox(windowRegistry.testWindow.load());
    command(msg::cmdNewMethod);
    ASSERT_TRUE(isOpen(windowRegistry.methodWindow));
    // Only the flag is set, so no pump is needed to put the windows in the state of a running
    // initialisation.
    core.initRunning = 1;
    command(msg::cmdTest);
    // The initialisation would be a reason to refuse too, but the window in the way is named
    // first, as that is what the operator can close.
    EXPECT_EQ(boxTexts(), (std::vector<std::string>{"Please close the Method window.|fyi"}));
    ui::headless::clearShownBoxes();
    command(msg::cmdOpenMethod);
    // The Method window is already open, so the command concerns its own copy. That must not be
    // reported as a conflict, even while an initialisation runs.
    EXPECT_TRUE(boxTexts().empty());

    // Setup and Status stay closed during an initialisation, while Terminal and the I/O log below
    // may still be opened.
    for (int refused : {msg::cmdSetup, msg::cmdStatus}) command(refused);
    EXPECT_FALSE(isOpen(windowRegistry.setupWindow));
    EXPECT_FALSE(isOpen(windowRegistry.statusWindow));
    command(msg::cmdTerminal);
    command(msg::cmdIoLog);
    EXPECT_TRUE(isOpen(windowRegistry.terminalWindow));
    EXPECT_TRUE(isOpen(windowRegistry.ioLogWindow));
    // Set back before TearDown closes the program, which resets the flag only after the close.
    core.initRunning = 0;
}

TEST_F(MainWindowTest, SaveNeedsTheMethodWindowOutsideEditMode) {
    startProgram();
    // Without a Method window there is nothing to save, and both commands do nothing, without a
    // message.
    command(msg::cmdSaveMethod);
    command(msg::cmdSaveMethodAs);
    EXPECT_TRUE(boxTexts().empty());
    ui::input::closeBox(windowRegistry.testWindow.load());
    command(msg::cmdNewMethod); // a new method opens in Edit mode
    // Makes sure the refusal below comes from Edit mode and not from a missing window.
    ASSERT_EQ(currentMethodMode(), MethodMode::Editing);
    command(msg::cmdSaveMethod);
    EXPECT_EQ(boxTexts(), (std::vector<std::string>{"Please exit Edit mode before saving|fyi"}));
}

// The cycle ended the initialisation and emptied the pump's ring when the
// time-out fired; lines queued since (the next method row's) stay.
TEST_F(MainWindowTest, DeviceTimeoutsChooseTheErrorTextAndLeaveThePumpQueue) {
    // A device number, whether Setup is open, and the index of the text in errorMessages that must
    // follow.
    struct Case {
        ui::LParam device;
        bool setupOpen;
        int expectedIndex;
    };
    // Only device 1 depends on Setup: text 1 while it is open, text 2 otherwise. Device 2 gives
    // text 3, and a number that is not known, here 7, falls back to text 0 instead of reading past
    // the table.
    for (const Case c : {Case{1, true, 1}, Case{1, false, 2}, Case{2, false, 3}, Case{7, false, 0}}) {
        startProgram();
        if (c.setupOpen) command(msg::cmdSetup);
        // A head other than 0 stands for lines waiting in the ring; a handler that emptied it
        // would show in the next check.
        core.pump.queueHead = 2;
        userMessage(msg::deviceTimeout, c.device);
        EXPECT_EQ(core.pump.queueHead.load(), 2);
        ASSERT_TRUE(isOpen(windowRegistry.errorWindow));
        EXPECT_EQ(ui::windowText(ui::dlgItem(windowRegistry.errorWindow.load(), errorTextField)),
                  errorMessages[static_cast<std::size_t>(c.expectedIndex)]);

        // A second time-out keeps the window and its text.
        const ui::Handle shown = windowRegistry.errorWindow.load();
        // Device 2 would choose text 3 in a new window. The first error stays instead, since it is
        // the one the operator has yet to read.
        userMessage(msg::deviceTimeout, 2);
        EXPECT_EQ(windowRegistry.errorWindow.load(), shown);
        EXPECT_EQ(ui::windowText(ui::dlgItem(shown, errorTextField)),
                  errorMessages[static_cast<std::size_t>(c.expectedIndex)]);
        // The lines were never really queued, so the head goes back before the program closes and
        // the next round starts.
        core.pump.queueHead = 0;
        closeProgram();
    }
}

TEST_F(MainWindowTest, InitialisationNeedsAPumpPort) {
    startProgram();
    command(msg::cmdInitialisePump);
    // SetUp left the pump without a port. The refusal has to come before the flag is set or the
    // window opened, or later commands would be refused for an initialisation that never began.
    EXPECT_EQ(boxTexts(), (std::vector<std::string>{"Please select a serial port first|fyi"}));
    EXPECT_EQ(core.initRunning.load(), 0);
    EXPECT_FALSE(isOpen(windowRegistry.initWindow));
}

TEST_F(MainWindowTest, HelpIsLookedForBelowTheStartDirectory) {
    startProgram();
    // An empty directory that becomes the current one after the start. A help path resolved
    // against the current directory would from then on be looked for here.
    const std::filesystem::path elsewhere = scratch.dir() / "elsewhere";
    std::filesystem::create_directory(elsewhere);
    std::filesystem::current_path(elsewhere); // as a file dialog may do
    command(msg::cmdHelp);
    // The missing file is noticed before a reader is asked for, so this message differs from the
    // one for a failed opening.
    EXPECT_EQ(boxTexts(), (std::vector<std::string>{"The help file is not installed.|Help error"}));
    ui::headless::clearShownBoxes();

    std::filesystem::create_directory(scratch.dir() / "help");
    ScratchDirectory::writeFile(scratch.dir() / "help" / "pxhelp.pdf", "%PDF-1.4\n");
    std::string opened;
    // Takes the place of the system's document viewer and notes the path. The file needs to exist,
    // but nothing here displays it.
    ui::headless::setDocumentOpener([&](std::string_view path) {
        opened = std::string(path);
        return true;
    });
    command(msg::cmdHelp);
    // The full path from the start directory, although the current directory is still elsewhere.
    EXPECT_EQ(opened, (scratch.dir() / "help" / "pxhelp.pdf").string());
    EXPECT_TRUE(boxTexts().empty());

    // The file is there but no program opens it, which leads to the advice about a reader.
    ui::headless::setDocumentOpener([](std::string_view) { return false; });
    command(msg::cmdHelp);
    ASSERT_EQ(ui::headless::shownBoxes().size(), 1u);
    EXPECT_EQ(ui::headless::shownBoxes()[0].caption, "Help file requires pdf reader.");
    // 74 characters are the first line with its newline, 41, and the 33 before the download
    // address. The address itself is left out of the comparison.
    EXPECT_EQ(ui::headless::shownBoxes()[0].text.substr(0, 74),
              "You must have Adobe Reader to view help.\nYou can download Adobe Reader at ");
}

TEST_F(MainWindowTest, EnterAnywhereTellsTheTerminalWindow) {
    // SetUp installed enterKeyRule as the hook for key presses, so Enter passes through it
    // whichever window has the focus.
    startProgram();
    command(msg::cmdTerminal);
    const ui::Handle terminal = windowRegistry.terminalWindow.load();
    ui::input::focusOn(ui::dlgItem(terminal, 301));
    ui::input::editText(ui::dlgItem(terminal, 301), "PR MV");
    // The focus moves to a control of the Test window while the text stays in the terminal's line
    // field, 301.
    ui::input::focusOn(ui::dlgItem(windowRegistry.testWindow.load(), 2004));
    ui::input::keyDown(ui::VK_RETURN);
    ui::headless::pumpMessages();
    // The terminal hears of this Enter as well, but it must not send a line the operator is not
    // working in.
    EXPECT_EQ(ui::windowText(ui::dlgItem(terminal, 301)), "PR MV") << "the line field had no focus";
    ui::input::focusOn(ui::dlgItem(terminal, 301));
    ui::input::keyDown(ui::VK_RETURN);
    ui::headless::pumpMessages();
    // With the focus in the field the same key takes the line, and the emptied field shows it.
    EXPECT_EQ(ui::windowText(ui::dlgItem(terminal, 301)), "");
}

TEST_F(MainWindowTest, MethodWindowGrowsByHalfInEditModeKeepingItsPlace) {
    startProgram();
    ui::input::closeBox(windowRegistry.testWindow.load());
    command(msg::cmdNewMethod);
    const ui::Handle method = windowRegistry.methodWindow.load();
    ASSERT_NE(method, ui::nullHandle);
    // Whole number arithmetic, multiplied first: a short height of 401 gives 1203 / 2 = 601.
    // Dividing first would give 401 and no growth at all.
    EXPECT_EQ(screen.methodWindowTallHeight, screen.methodWindowShortHeight * 3 / 2);
    const ui::Rect tall = ui::windowRect(method);
    EXPECT_EQ(tall.height(), screen.methodWindowTallHeight) << "a new method goes straight into Edit mode";
    // The message sent on leaving Edit mode, given here directly so that only the change of size
    // is tested.
    userMessage(msg::methodWindowShort);
    const ui::Rect shortRect = ui::windowRect(method);
    EXPECT_EQ(shortRect.height(), screen.methodWindowShortHeight);
    // Only the height may change. A window that jumped sideways or changed its width would lose
    // the place the operator gave it.
    EXPECT_EQ(shortRect.left, tall.left);
    EXPECT_EQ(shortRect.width(), tall.width());
}

TEST_F(MainWindowTest, AboutShowsTheVersionText) {
    startProgram();
    command(msg::cmdAbout);
    ASSERT_TRUE(isOpen(windowRegistry.infoWindow));
    const std::string text = ui::windowText(ui::dlgItem(windowRegistry.infoWindow.load(), 6000));
    // Only a part of the text is looked for, so the rest can be reworded. The version here is a
    // text of its own, not the one in the main window's title.
    EXPECT_NE(text.find("Version 20160803a"), std::string::npos);
}

} // namespace
