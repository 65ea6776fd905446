// The text of a run record: a CSV file that a spreadsheet and Python's
// csv.DictReader read as it is: one table under a line of column names. Its
// first lines describe the run, each an event "about" whose line is
// "key=value" ("key=v1|v2|..." for several values); one line per event follows.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "record/run_event.h"

inline constexpr std::string_view runRecordColumns =
    "time,seconds,event,repetition,row,kind,volume_ul,flow_ul_per_min,valve_position,"
    "valve_direction,wait_s,event_gated,delivered_ul,drawn_ul,device,line";

// The event of the lines that describe the run.
inline constexpr std::string_view aboutEvent = "about";

// The names of runRecordColumns, in order.
std::vector<std::string> runRecordColumnNames();

// One cell: quoted when it holds a comma, a quote or a blank at either end;
// control and non-ASCII bytes become \xNN so every record stays on one line
// and the file is plain ASCII.
std::string csvCell(std::string_view text);

// Local time with milliseconds and the UTC offset: 2026-12-22T10:15:30.123+01:00.
std::string isoTime(std::int64_t wallUs);

// runs/ file name of a run begun at wallUs: 2026-12-22T101530_<method>.csv; the
// method's name is kept to letters, digits, '-' and '_', "untitled" when empty.
std::string runRecordFileName(std::int64_t wallUs, std::string_view methodTitle);

using RunHeader = std::vector<std::pair<std::string, std::vector<std::string>>>;
// The column names and the lines that describe the run.
std::string runRecordHeaderText(const RunHeader& header);

// What the writer remembers between the events of one run.
struct RunRecordState {
    std::int64_t startMonoUs = 0;
    int repetition = 0;
    int row = -1;
    StepRecord step{};
    double pendingMoveUl = 0.0;
    double deliveredUl = 0.0;
    double drawnUl = 0.0;
};

// The cells of one event's line under runRecordColumns, unquoted, updating
// the state; none for an event that only updates the state (a move issued).
std::vector<std::string> runRecordCells(const RunEvent& event, RunRecordState& state);
// The record line of one event (with its CR LF); empty where there are no cells.
std::string runRecordLine(const RunEvent& event, RunRecordState& state);
std::string runRecordLine(const std::vector<std::string>& cells);

// The "event" column's word for a kind.
std::string_view runEventName(RunEventKind kind);
