/*
 * Words what happens in a run as text lines or JSON objects, picks the stream and hands them to
 * output_queue. The printing methods take outputLock and then call write, which relies on it being
 * held. lineOpen_ ties them together: progress leaves an unended line on the terminal, and the
 * next write erases it or finish ends it. event keeps the figures that summary prints, so summary
 * belongs after the last event.
 */
#include "headless/run_output.h"

#include <cstdio>
#include <mutex>
#include <nlohmann/json.hpp>
#include <unistd.h>

#include "headless/output_queue.h"
#include "net/run_event_json.h"
#include "record/run_record_format.h"
#include "settings/number_text.h"

namespace {

// Events come from the recorder's thread, the rest from the UI thread.
std::mutex outputLock;

} // namespace

RunOutput::RunOutput(bool json, bool quiet)
    : json_(json), quiet_(quiet), terminal_(!json && isatty(STDOUT_FILENO) != 0) {}

// The erasing goes to standard output whatever fd is, because the open line stands there: \r
// returns to the first column and ESC[K clears to the end. Locking outputLock here would deadlock,
// as the callers hold it.
void RunOutput::write(int fd, std::string text) {
    if (lineOpen_) {
        output_queue::push(STDOUT_FILENO, "\r\033[K");
        lineOpen_ = false;
    }
    output_queue::push(fd, std::move(text));
}

void RunOutput::report(std::string_view kind, std::string_view text) {
    std::lock_guard guard(outputLock);
    if (json_) {
        // The replace handler puts U+FFFD for bytes that are not UTF-8, where dump would otherwise
        // throw; line breaks in the text are escaped, so the object stays on one line.
        write(STDOUT_FILENO, nlohmann::json{{"event", kind}, {"text", text}}.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n");
        return;
    }
    write(STDERR_FILENO, "dosel-run: " + std::string(text) + "\n");
}

void RunOutput::event(const RunEvent&, const std::vector<std::string>& cells) {
    std::lock_guard guard(outputLock);
    anyEvent_ = true;
    // Overwritten at each event, not added up: the totals in the summary are the last event's
    // cells. cells must hold at least 16 entries, as the indices run to 15.
    repetition_ = cells[3];
    deliveredUl_ = cells[12];
    drawnUl_ = cells[13];
    if (quiet_) return;
    if (json_) {
        write(STDOUT_FILENO, runEventJson(cells) + "\n");
        return;
    }
    // seconds, event, then the row and what the line says, when there are.
    std::string line = cells[1] + " s  " + cells[2];
    if (!cells[4].empty()) line += "  (repetition " + cells[3] + ", row " + cells[4] + " " + cells[5] + ")";
    if (!cells[14].empty()) line += "  " + cells[14];
    if (!cells[15].empty()) line += "  " + csvCell(cells[15]);
    write(STDOUT_FILENO, line + "\n");
}

void RunOutput::progress(const std::string& line) {
    if (json_ || quiet_) return;
    std::lock_guard guard(outputLock);
    if (line == lastProgress_) return;
    lastProgress_ = line;
    if (!terminal_) {
        write(STDERR_FILENO, line + "\n");
        return;
    }
    write(STDOUT_FILENO, line);
    // Set after write, which clears it; the next write then knows there is a line to erase.
    lineOpen_ = true;
}

void RunOutput::prompt(const std::string& line) {
    if (json_ || quiet_) return;
    std::lock_guard guard(outputLock);
    // lastProgress_ is shared with progress: the same prompt twice in a row prints once, but with
    // another progress line in between it prints again.
    if (line == lastProgress_) return;
    lastProgress_ = line;
    write(terminal_ ? STDOUT_FILENO : STDERR_FILENO, line + "\n");
}

void RunOutput::finish() {
    std::lock_guard guard(outputLock);
    // Pushed directly, because write would erase the line that is to stay.
    if (lineOpen_) output_queue::push(STDOUT_FILENO, "\n");
    lineOpen_ = false;
}

void RunOutput::summary(const std::string& recordPath) {
    std::lock_guard guard(outputLock);
    if (quiet_ || !anyEvent_) return;
    // std::stoi below throws on an empty text, so an empty repetition cell counts as 0.
    const std::string repetitions = repetition_.empty() ? "0" : repetition_;
    if (json_) {
        nlohmann::json object{{"event", "summary"},
                              {"repetitions", std::stoi(repetitions)},
                              {"delivered_ul", parseDouble(deliveredUl_.c_str())},
                              {"drawn_ul", parseDouble(drawnUl_.c_str())},
                              {"record", recordPath}};
        write(STDOUT_FILENO, object.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n");
        return;
    }
    std::string line = "dosel-run: " + repetitions + (repetitions == "1" ? " repetition" : " repetitions") +
                       ", delivered " + deliveredUl_ + " uL, drawn " + drawnUl_ + " uL, record " +
                       (recordPath.empty() ? "none" : recordPath) + "\n";
    write(STDERR_FILENO, line);
}

void RunOutput::closing(const std::string& auditTrail) {
    std::lock_guard guard(outputLock);
    if (quiet_ || auditTrail.empty()) return;
    if (json_) {
        write(STDOUT_FILENO, nlohmann::json{{"event", "closed"}, {"audit_trail", auditTrail}}.dump() + "\n");
        return;
    }
    write(STDERR_FILENO, "dosel-run: closed; " + auditTrail + "\n");
}
