// What dosel-run writes: the boxes and reports the program raises, each event
// of the run as it happens (a line, or one JSON object with --json), and the
// progress line (rewritten in place on a terminal, on standard error when
// standard output is not one, so a pipe gets the events alone), and a summary.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "record/run_event.h"

class RunOutput {
  public:
    // quiet: nothing but the boxes and reports.
    RunOutput(bool json, bool quiet);

    // A box or report the program shows; standard error, or a JSON object.
    void report(std::string_view kind, std::string_view text);
    // One event of the run, with the cells of its record line. Any thread.
    void event(const RunEvent& event, const std::vector<std::string>& cells);
    // The progress line; on a terminal only while it changes, else as a line.
    void progress(const std::string& line);
    // A line of its own for the operator (the progress line's stream), once
    // while it stays the same; the progress line is not rewritten meanwhile.
    void prompt(const std::string& line);
    // Ends a progress line left on the terminal.
    void finish();
    // After a run: the repetitions begun, what the pump delivered and drew,
    // and the record's file; nothing when no event came.
    void summary(const std::string& recordPath);
    // The program's last line: the audit trail's head as it closed.
    void closing(const std::string& auditTrail);
    // Progress is rewritten in place, so it may carry running times.
    bool onTerminal() const { return terminal_; }

  private:
    // Queued, never waiting for the reader (output_queue).
    void write(int fd, std::string text);
    bool json_;
    bool quiet_;
    bool terminal_;
    // From the cells of the last event.
    bool anyEvent_ = false;
    std::string repetition_, deliveredUl_, drawnUl_;
    bool lineOpen_ = false;
    std::string lastProgress_;
};
