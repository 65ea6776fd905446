// A run record that cannot be written is never lost in silence: with runs a
// link, a dangling link or a plain file, and with a write that fails part way
// (the file size limit standing in for a full disk), the operator is told once
// in a box, the serial I/O log and the status say so, and nothing is written
// through a link. A start that the full record queue dropped never pairs the
// next run with another run's header, and the loss is named in the record.
#include <algorithm>
#include <condition_variable>
#include <mutex>

#include "command/run_snapshot_now.h"
#include "core/core.h"
#include "net/api_status.h"
#include "record/run_record_failure.h"
#include "record/run_record_format.h"
#include "record/run_recorder.h"
#include "support/e2e_program.h"
#include "support/file_size_limit.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* valveRow = "Multi Valve|3|CW|0|false\r\n";
constexpr std::string_view failureBox = "The run record could not be written.\n";

class RecordLoss : public e2e::ProgramFixture {
  protected:
    // Runs the one valve row to its end and resets, as the operator does.
    void runOnce() {
        const ui::Handle method = windowRegistry.methodWindow.load() != ui::nullHandle
                                      ? windowRegistry.methodWindow.load()
                                      : openMethod(valveRow);
        ASSERT_NE(method, ui::nullHandle);
        click(method, methodctl::run);
        ASSERT_TRUE(waitFor([] { return core.methodFinished.load() == 1; }, 10000));
        click(method, methodctl::reset);
        flushRunRecorder();
        serveFor(100);
    }
    static std::vector<std::string> failureBoxes() {
        std::vector<std::string> found;
        for (const std::string& text : boxTexts())
            if (text.starts_with(failureBox)) found.push_back(text.substr(failureBox.size()));
        return found;
    }
};

TEST_F(RecordLoss, ARunsFolderThatIsNoFolderIsToldOnceARunAndNothingGoesThroughALink) {
    struct Case {
        const char* name;
        std::function<void(const fs::path& runs, const fs::path& elsewhere)> make;
        const char* reason;
    };
    const std::vector<Case> cases{
        {"link to a folder", [](const fs::path& runs, const fs::path& elsewhere) {
             fs::create_directory(elsewhere);
             fs::create_directory_symlink(elsewhere, runs);
         }, "is a symbolic link"},
        {"dangling link", [](const fs::path& runs, const fs::path& elsewhere) {
             fs::create_directory_symlink(elsewhere, runs);
         }, "is a symbolic link"},
        {"plain file", [](const fs::path& runs, const fs::path&) { ScratchDirectory::writeFile(runs, "x"); },
         "is not a folder"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path runs = scratch.dir() / "runs";
        const fs::path elsewhere = scratch.dir() / "elsewhere";
        fs::remove_all(runs);
        fs::remove_all(elsewhere);
        c.make(runs, elsewhere);
        startProgram();
        ioLog();
        runOnce();
        runOnce();

        const std::vector<std::string> told = failureBoxes();
        ASSERT_EQ(told.size(), 2u) << "once for each of the two runs";
        EXPECT_NE(told[0].find(c.reason), std::string::npos) << told[0];
        EXPECT_NE(told[0].find((scratch.dir() / "runs").string()), std::string::npos) << told[0];
        EXPECT_NE(ioLog().find("PROGRAM:   run record not written: " + told[0]), std::string::npos) << ioLog();
        EXPECT_NE(apiStatusJson().find("\"record_error\":\"" + told[1]), std::string::npos) << apiStatusJson();
        if (fs::is_directory(elsewhere)) {
            EXPECT_TRUE(fs::is_empty(elsewhere)) << "written through the link";
        }
        closeProgram();
        ui::headless::clearShownBoxes();
        clearRunRecordFailures();
    }
}

TEST_F(RecordLoss, AWriteThatFailsPartWayIsToldAndTheRecordEndsWhereTheDiskDid) {
    startProgram();
    runOnce();
    const std::string whole = ScratchDirectory::readFile(lastRunRecordPath());
    const std::size_t headerEnd = whole.find(std::string(runRecordColumns)) + runRecordColumns.size() + 2;
    ASSERT_LT(headerEnd, whole.size());
    EXPECT_TRUE(failureBoxes().empty());
    EXPECT_NE(apiStatusJson().find("\"record_error\":null"), std::string::npos);

    {
        // The header and a part of the first event's line fit; nothing more.
        const FileSizeLimit full(headerEnd + 20);
        runOnce();
    }
    const std::string cut = ScratchDirectory::readFile(lastRunRecordPath());
    EXPECT_EQ(cut.size(), headerEnd + 20);
    const std::vector<std::string> told = failureBoxes();
    ASSERT_EQ(told.size(), 1u);
    EXPECT_NE(told[0].find("writing " + lastRunRecordPath() + " failed: File too large"), std::string::npos)
        << told[0];
    EXPECT_NE(told[0].find("the record ends short"), std::string::npos) << told[0];
}

// The writer held in the listener while the queue fills: the start of the
// second run and the end of the first are dropped.
TEST(RecordQueue, ADroppedStartNeverPutsARunUnderAnotherRunsHeaderAndTheLossIsNamed) {
    ScratchDirectory scratch;
    const std::string dir = scratch.dir().string();
    std::copy(dir.begin(), dir.end(), startDirectory.begin());
    startDirectory[dir.size()] = '\0';
    clearRunRecordFailures();
    std::mutex gateLock;
    std::condition_variable gateOpened;
    bool held = true;
    bool writerWaits = false;
    setRunEventListener([&](const RunEvent& event, const std::vector<std::string>&) {
        if (event.kind != RunEventKind::RunStarted) return;
        std::unique_lock guard(gateLock);
        writerWaits = true;
        gateOpened.notify_all();
        gateOpened.wait(guard, [&] { return !held; });
    });
    startRunRecorder();
    beginRunRecord(runSnapshotNow());
    {
        std::unique_lock guard(gateLock);
        gateOpened.wait(guard, [&] { return writerWaits; });
    }
    for (int i = 0; i < run_events::queueSlots + 10; ++i) recordRunEvent(RunEventKind::WaitOver);
    endRunRecord(RunEventKind::Reset);
    beginRunRecord(runSnapshotNow());
    {
        std::lock_guard guard(gateLock);
        held = false;
        writerWaits = false;
    }
    gateOpened.notify_all();
    flushRunRecorder();
    for (int i = 0; i < 5; ++i) recordRunEvent(RunEventKind::EventPressed);
    endRunRecord(RunEventKind::Reset);
    flushRunRecorder();
    stopRunRecorder();
    setRunEventListener(nullptr);

    std::vector<fs::path> records;
    for (const auto& entry : fs::directory_iterator(scratch.dir() / "runs")) records.push_back(entry.path());
    ASSERT_EQ(records.size(), 1u) << "the second run has no header of its own, so no record";
    const std::string text = ScratchDirectory::readFile(records[0]);
    EXPECT_EQ(text.find("event pressed"), std::string::npos) << "the second run under the first run's header";
    EXPECT_EQ(text.find("ring overflow"), std::string::npos);
    EXPECT_NE(text.find(",events lost,"), std::string::npos);
    EXPECT_NE(text.find("events not recorded (the record queue was full)"), std::string::npos);
    const std::string failure = runRecordFailure();
    EXPECT_NE(failure.find("the start of the run was lost"), std::string::npos) << failure;
    clearRunRecordFailures();
}

} // namespace
