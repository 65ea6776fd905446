// The audit trail's entries, made here only: each command of the layer with
// its result, and what else changes what the program keeps (Setup's Apply,
// a calibration taken into use, a method file saved, users, locks, the
// program's start and close, a run record's end), each with its caller
// (command/caller.h). A trail that cannot be written is said on standard
// error, once for each reason.
#pragma once

#include <string>
#include <string_view>

#include "command/command_result.h"

namespace cmd {

// The start directory's trail; false with `why` when it cannot be opened
// (the caller tells the operator).
bool openAudit(const std::string& directory, std::string& why);
// The program's close in the trail; the trail closed.
void closeAudit();
// "audit trail entry N, head H" as the trail was closed, for the program's
// closing line; empty when no trail was open.
[[nodiscard]] std::string auditClosingText();

// An action of the current caller and what came of it.
void audit(std::string_view action, const Result& result, std::string_view detail = {});
// What the program noted by itself or was told was done (no refusal possible).
void auditNote(std::string_view action, std::string_view detail);

// Setup's Apply: the settings' text before and after, each "key=value"
// line; `saveProblem` when setup.txt could not be written.
void auditSettingsApplied(std::string_view before, std::string_view after, const std::string& saveProblem);

// Runs a command and writes its entry.
template <typename Command> Result audited(std::string_view action, Command&& command) {
    Result result = command();
    audit(action, result);
    return result;
}

} // namespace cmd
