// dosel-run: runs a method file without a screen, on the program's own core.
#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>
#include <thread>

#include "app/stop_signals.h"
#include "command/audit.h"
#include "command/caller.h"
#include "headless/output_queue.h"
#include "headless/run_options.h"
#include "headless/run_output.h"
#include "headless/run_session.h"
#include "headless/stop_at_row_hook.h"
#include "headless/user_commands.h"
#include "headless/verify_audit.h"
#include "net/api_events.h"
#include "platform/process/start_directory.h"
#include "platform/ui/ui.h"
#include "record/run_record_failure.h"
#include "record/run_record_xlsx.h"
#include "record/run_recorder.h"
#include "resources/dialog_templates.h"

namespace {

void readEventLines() {
    std::thread([] {
        std::string line;
        while (std::getline(std::cin, line)) {
            if (!line.empty() && line.back() == '\r') line.pop_back();
            if (line != "event") continue;
            giveSessionEventLine();
        }
    }).detach();
}

// The record of the run just ended, as a workbook.
bool writeRecordWorkbook(const std::string& xlsxPath, RunOutput& output) {
    const std::string record = lastRunRecordPath();
    std::string why = record.empty() ? "no run record was written" : "";
    if (!record.empty() && writeRunRecordXlsx(record, xlsxPath, why)) return true;
    output.report("failure", "The workbook " + xlsxPath + " could not be written.\n" + why);
    return false;
}

} // namespace

int main(int argc, char** argv) {
    // A reader that goes away ends the output, never the run and its safe stop.
    std::signal(SIGPIPE, SIG_IGN);
    watchStopSignals(takeStopSignal);
    std::setlocale(LC_NUMERIC, "C");
    RunOptions options;
    if (const std::optional<int> done = parseRunOptions(argc, argv, options)) return *done;
    if (options.verifyAudit) return verifyAuditTrail(options.directory);
    cmd::setLocalOrigin(cmd::Origin::DoselRun);
    if (!options.addUser.empty()) return addUser(options.directory, options.addUser);
    if (!options.removeUser.empty()) return removeUser(options.directory, options.removeUser);
    if (!options.directory.empty() && !enterStartDirectory(options.directory.c_str(), false)) {
        std::fprintf(stderr, "dosel-run: cannot use the start directory %s: %s\n", options.directory.c_str(),
                     std::strerror(errno));
        return 1;
    }
    RunOutput output(options.json, options.quiet);
    ui::initialise();
    resources::installDialogTemplates();
    setRunEventListener([&output](const RunEvent& event, const std::vector<std::string>& cells) {
        output.event(event, cells);
        api_events::publishRunEvent(event, cells);
    });
    if (options.eventsFromInput) readEventLines();
    installStopAtRowHook();
    if (!options.record) refuseRunRecords();
    int code = runSession(options, output);
    // A failure at the last lines, after the window that shows boxes is gone.
    if (const std::string why = takeUntoldRunRecordFailure(); !why.empty())
        output.report("failure", "The run record could not be written.\n" + why);
    if (code == 0 && !runRecordFailure().empty()) code = exitRecordLost;
    // The program has closed: the recorder has handed over its last event.
    output.summary(lastRunRecordPath());
    output.closing(cmd::auditClosingText());
    if (!options.xlsxPath.empty() && !writeRecordWorkbook(options.xlsxPath, output) && code == 0) code = 1;
    ui::shutdown();
    // What a reader still takes; a reader that takes nothing holds no exit.
    output_queue::drain(1000);
    return code;
}
