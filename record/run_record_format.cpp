/*
 * Turns run events into the CSV text of a record. An event goes through runRecordCells, which
 * updates the run's state and lays out the cells, then through runRecordLine, which escapes and
 * joins them. The state carries the row, the repetition and the volume totals from one event to
 * the next, so events must come in the order they were queued. The lines that describe the run use
 * the same line writer and so fall under the same columns.
 */
#include "record/run_record_format.h"

#include <cstdio>
#include <ctime>
#include <vector>

#include "method/step_record.h"

namespace {

// The empty test must stay first, since front() and back() need at least one character. Line
// breaks need no test: csvCell has already escaped them.
bool needsQuotes(std::string_view text) {
    if (text.empty()) return false;
    return text.find_first_of(",\"") != std::string_view::npos || text.front() == ' ' ||
           text.back() == ' ';
}

std::string number(double value, int decimals) {
    std::array<char, 64> text{};
    std::snprintf(text.data(), text.size(), "%.*f", decimals, value);
    return text.data();
}

bool isPumpKind(StepKind kind) {
    return kind == StepKind::Aspirate || kind == StepKind::Dispense || kind == StepKind::Wash;
}


// The row columns: what the row that is running asks for.
void appendRowCells(std::vector<std::string>& cells, const RunRecordState& state) {
    // Before the first row starts the eight row columns are empty, but they must still be there,
    // or the totals and the line text would slide under the wrong names. The count has to match
    // the cells pushed below.
    if (state.row < 0) {
        cells.resize(cells.size() + 8);
        return;
    }
    const StepRecord& step = state.step;
    cells.push_back(std::to_string(state.row + 1));
    cells.emplace_back(stepActionText(step.kind).empty() ? "None" : stepActionText(step.kind));
    cells.push_back(isPumpKind(step.kind) ? number(step.volumeUl, 4) : "");
    // The step holds the flow per second and the column is per minute: 2.5 is written as 150.0000.
    cells.push_back(isPumpKind(step.kind) ? number(step.flowUlPerSec * 60.0, 4) : "");
    cells.push_back(isValveKind(step.kind) ? std::to_string(step.valvePosition) : "");
    cells.push_back(isValveKind(step.kind) ? std::string(valveDirectionText(step.valveDirection)) : "");
    cells.push_back(std::to_string(step.waitMs > 0 ? step.waitMs / 1000 : 0));
    cells.emplace_back(step.eventGated ? "true" : "false");
}

} // namespace

std::vector<std::string> runRecordColumnNames() {
    std::vector<std::string> names;
    std::string_view rest = runRecordColumns;
    while (!rest.empty()) {
        const std::size_t comma = rest.find(',');
        // After the last comma find gives npos, and substr(0, npos) takes all that is left, so the
        // last name is kept too.
        names.emplace_back(rest.substr(0, comma));
        rest = comma == std::string_view::npos ? std::string_view{} : rest.substr(comma + 1);
    }
    return names;
}

std::string csvCell(std::string_view text) {
    std::string cell;
    for (const char c : text) {
        // Without the cast a byte such as 0xC3 could be a negative char and print as FFFFFFC3, cut
        // off by the small buffer.
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte >= 0x7f) {
            std::array<char, 5> escaped{};
            std::snprintf(escaped.data(), escaped.size(), "\\x%02X", byte);
            cell += escaped.data();
        } else {
            cell += c;
        }
    }
    if (!needsQuotes(cell)) return cell;
    std::string quoted = "\"";
    for (const char c : cell) {
        quoted += c;
        // A quote inside a quoted cell is doubled: a,"b" becomes "a,""b""".
        if (c == '"') quoted += '"';
    }
    return quoted + '"';
}

std::string isoTime(std::int64_t wallUs) {
    const std::time_t seconds = static_cast<std::time_t>(wallUs / 1000000);
    const int millis = static_cast<int>((wallUs % 1000000) / 1000);
    std::tm local{};
    localtime_r(&seconds, &local);
    std::array<char, 32> day{};
    std::strftime(day.data(), day.size(), "%Y-%m-%dT%H:%M:%S", &local);
    const long offsetMinutes = local.tm_gmtoff / 60;
    // The sign is printed on its own, so the hours and minutes must come from the absolute value:
    // an offset of -210 minutes gives -03:30.
    const long absolute = offsetMinutes < 0 ? -offsetMinutes : offsetMinutes;
    std::array<char, 64> text{};
    std::snprintf(text.data(), text.size(), "%s.%03d%c%02ld:%02ld", day.data(), millis,
                  offsetMinutes < 0 ? '-' : '+', absolute / 60, absolute % 60);
    return text.data();
}

std::string runRecordFileName(std::int64_t wallUs, std::string_view methodTitle) {
    const std::time_t seconds = static_cast<std::time_t>(wallUs / 1000000);
    std::tm local{};
    localtime_r(&seconds, &local);
    std::array<char, 32> stamp{};
    std::strftime(stamp.data(), stamp.size(), "%Y-%m-%dT%H%M%S", &local);
    // The title without its extension, restricted to characters that are
    // harmless in a file name on every system a record is copied to.
    std::string_view name = methodTitle.substr(0, methodTitle.rfind(".pmf"));
    std::string safe;
    for (const char c : name) {
        // One mark for each character, not for each of its bytes.
        if ((static_cast<unsigned char>(c) & 0xC0) == 0x80) continue;
        // Only the lead byte of a UTF-8 character gets here, and it is not plain, so "Wäsche
        // 1.pmf" ends up as W_sche_1.
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                           c == '-' || c == '_';
        safe += plain ? c : '_';
    }
    // Reached for an empty title or one that is only the extension; a title of nothing but foreign
    // letters gives underscores instead.
    if (safe.empty()) safe = "untitled";
    // createRecordFile puts its "-2" four characters before the end of this name, so the extension
    // must stay four characters long.
    return std::string(stamp.data()) + '_' + safe + ".csv";
}

std::string runRecordHeaderText(const RunHeader& header) {
    std::string text(runRecordColumns);
    text += "\r\n";
    const std::size_t columnCount = runRecordColumnNames().size();
    for (const auto& [key, values] : header) {
        std::string item = key + '=';
        for (std::size_t i = 0; i < values.size(); ++i) item += (i == 0 ? "" : "|") + values[i];
        std::vector<std::string> cells(columnCount);
        // Index 2 is the event column and the last cell is the line column; both must follow any
        // change to the order in runRecordColumns.
        cells[2] = aboutEvent;
        cells.back() = item;
        text += runRecordLine(cells);
    }
    return text;
}

// The switch has no default, so a compiler can point out a new kind that has no word yet. These
// words are part of the file format.
std::string_view runEventName(RunEventKind kind) {
    switch (kind) {
    case RunEventKind::RunStarted: return "run";
    case RunEventKind::RowStarted: return "row started";
    case RunEventKind::MoveIssued: return "move issued";
    case RunEventKind::MotionStarted: return "motion started";
    case RunEventKind::MotionEnded: return "motion ended";
    case RunEventKind::WaitOver: return "wait over";
    case RunEventKind::EventPressed: return "event pressed";
    case RunEventKind::PumpTimeout: return "pump time-out";
    case RunEventKind::ValveTimeout: return "valve time-out";
    case RunEventKind::RingOverflow: return "ring overflow";
    case RunEventKind::MethodEnded: return "end";
    case RunEventKind::Reset: return "reset";
    case RunEventKind::ProgramClosed: return "program closed";
    case RunEventKind::LineOut: return "out";
    case RunEventKind::LineIn: return "in";
    case RunEventKind::EventsLost: return "events lost";
    case RunEventKind::HangUp: return "hang-up";
    case RunEventKind::PortReopened: return "port reopened";
    case RunEventKind::WriteFailed: return "write failed";
    case RunEventKind::EndNotReported: return "end not reported";
    case RunEventKind::Paused: return "paused";
    case RunEventKind::Resumed: return "resumed";
    case RunEventKind::LinesDropped: return "not sent";
    case RunEventKind::ValveUnconfirmed: return "valve unconfirmed";
    }
    return "";
}

// Call it once for each event and share the cells, as the recorder does for its listener and the
// file: a second call for the same start of row 0 would count another repetition.
std::vector<std::string> runRecordCells(const RunEvent& event, RunRecordState& state) {
    switch (event.kind) {
    case RunEventKind::RunStarted:
        state = RunRecordState{};
        state.startMonoUs = event.monoUs;
        break;
    case RunEventKind::RowStarted:
        // Row 0 after any row begins a repetition; the first one is 1.
        if (event.row == 0 || state.repetition == 0) ++state.repetition;
        state.row = event.row;
        state.step = event.step;
        // A move whose end was never reported must not be added to the totals when the next row's
        // motion ends.
        state.pendingMoveUl = 0.0;
        break;
    case RunEventKind::MoveIssued:
        state.pendingMoveUl = event.volumeUl;
        return {};
    case RunEventKind::MotionEnded:
        // A move stopped early counts with the volume it is reckoned to have moved: issued as 50
        // and ended as estimated with 20, it adds 20 to the delivered total.
        if (event.estimated) state.pendingMoveUl = event.volumeUl;
        if (state.pendingMoveUl > 0.0) state.deliveredUl += state.pendingMoveUl;
        // A drawing move is negative, so subtracting it makes the drawn total grow: -30 adds 30.
        if (state.pendingMoveUl < 0.0) state.drawnUl -= state.pendingMoveUl;
        // Cleared so that a further end without a new move adds nothing, unless it brings an
        // estimated volume of its own.
        state.pendingMoveUl = 0.0;
        break;
    case RunEventKind::PumpTimeout:
    case RunEventKind::EndNotReported:
        // The controller never said that the move ended: it is not counted.
        state.pendingMoveUl = 0.0;
        break;
    default:
        break;
    }
    std::vector<std::string> cells;
    cells.push_back(isoTime(event.wallUs));
    // Taken from the monotonic clock, so setting the system time during a run shifts the time
    // column but not this one.
    cells.push_back(number(static_cast<double>(event.monoUs - state.startMonoUs) / 1e6, 3));
    cells.emplace_back(runEventName(event.kind));
    cells.push_back(state.repetition > 0 ? std::to_string(state.repetition) : "");
    appendRowCells(cells, state);
    cells.push_back(number(state.deliveredUl, 4));
    cells.push_back(number(state.drawnUl, 4));
    cells.emplace_back(event.device == RunDevice::None ? "" : event.device == RunDevice::Pump ? "pump" : "valve");
    // The length is passed because the text may fill its array to the last byte with no ending
    // zero, as noteNow can leave it.
    cells.emplace_back(event.text.data(), static_cast<std::size_t>(event.textLength));
    return cells;
}

std::string runRecordLine(const RunEvent& event, RunRecordState& state) {
    return runRecordLine(runRecordCells(event, state));
}

std::string runRecordLine(const std::vector<std::string>& cells) {
    // A move issued has no cells; the empty text makes the recorder write nothing, and front()
    // below needs at least one cell.
    if (cells.empty()) return {};
    std::string line = csvCell(cells.front());
    for (std::size_t i = 1; i < cells.size(); ++i) line += ',' + csvCell(cells[i]);
    line += "\r\n";
    return line;
}
