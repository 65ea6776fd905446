// The text of a run record: cells that a CSV reader takes back unchanged,
// file names that stay inside runs/, and the volume columns counted from the
// moves that the controller reported finished.
#include <gtest/gtest.h>

#include "record/run_record_format.h"

namespace {

TEST(RunRecordFormat, CellsAreQuotedOrEscapedSoEveryRecordIsOneAsciiLine) {
    const struct {
        std::string_view text;
        std::string_view cell;
    } cases[] = {
        {"VM=2432", "VM=2432"},
        {"", ""},
        {"a,b", "\"a,b\""},
        {"say \"hi\"", "\"say \"\"hi\"\"\""},
        {" padded ", "\" padded \""},
        {"line\r\nend", "line\\x0D\\x0Aend"},
        {std::string_view("\0\x7f\xb5", 3), "\\x00\\x7F\\xB5"},
    };
    for (const auto& c : cases) EXPECT_EQ(csvCell(c.text), c.cell) << c.text;
}

TEST(RunRecordFormat, FileNameKeepsTheMethodNameHarmless) {
    const std::int64_t wallUs = 1'798'000'000'000'000; // any moment: only the shape is checked
    const std::string stamp = runRecordFileName(wallUs, "x").substr(0, 17);
    ASSERT_EQ(stamp.size(), 17u);
    EXPECT_EQ(stamp[10], 'T');
    const struct {
        std::string_view title;
        std::string_view name;
    } cases[] = {
        {"flush.pmf", "_flush.csv"},
        {"", "_untitled.csv"},
        {"../../etc/passwd", "_______etc_passwd.csv"},
        {".hidden.pmf", "__hidden.csv"},
        {"Cal 2 µL.pmf", "_Cal_2__L.csv"},
    };
    for (const auto& c : cases) EXPECT_EQ(runRecordFileName(wallUs, c.title).substr(17), c.name) << c.title;
    // The longest title, in four-byte characters, still gives a name a file system takes.
    std::string wide;
    for (int i = 0; i < 80; ++i) wide += "\xf0\x9f\xa7\xaa";
    EXPECT_EQ(runRecordFileName(wallUs, wide).substr(17), "_" + std::string(80, '_') + ".csv");
}

TEST(RunRecordFormat, VolumesCountOnlyMovesThatTheControllerReportedFinishedAndOfAStoppedOneWhatRan) {
    RunRecordState state;
    const auto at = [](RunEventKind kind, double volume = 0.0, int row = -1) {
        RunEvent event{};
        event.kind = kind;
        event.volumeUl = volume;
        event.row = row;
        event.step.kind = StepKind::Dispense;
        event.step.volumeUl = 10.0;
        event.step.flowUlPerSec = 10.0;
        return event;
    };
    runRecordLine(at(RunEventKind::RunStarted), state);
    runRecordLine(at(RunEventKind::RowStarted, 0.0, 0), state);
    EXPECT_TRUE(runRecordLine(at(RunEventKind::MoveIssued, 10.0), state).empty());
    runRecordLine(at(RunEventKind::MotionStarted), state);
    runRecordLine(at(RunEventKind::MotionEnded), state);
    runRecordLine(at(RunEventKind::RowStarted, 0.0, 1), state);
    runRecordLine(at(RunEventKind::MoveIssued, -4.5), state);
    runRecordLine(at(RunEventKind::MotionEnded), state);
    // Stopped mid-move: what ran, as the stop report estimated it.
    runRecordLine(at(RunEventKind::MoveIssued, 100.0), state);
    RunEvent stopped = at(RunEventKind::MotionEnded, 14.5);
    stopped.estimated = true;
    runRecordLine(stopped, state);
    runRecordLine(at(RunEventKind::RowStarted, 0.0, 2), state);
    runRecordLine(at(RunEventKind::MoveIssued, 7.0), state);
    runRecordLine(at(RunEventKind::PumpTimeout), state);
    // A stop report with no move pending adds nothing.
    const std::string last = runRecordLine(at(RunEventKind::MotionEnded), state);
    EXPECT_DOUBLE_EQ(state.deliveredUl, 24.5);
    EXPECT_DOUBLE_EQ(state.drawnUl, 4.5);
    EXPECT_EQ(state.repetition, 1);
    EXPECT_NE(last.find(",motion ended,1,3,Dispense,10.0000,600.0000,,,0,false,24.5000,4.5000,,\r\n"),
              std::string::npos)
        << last;
}

} // namespace
