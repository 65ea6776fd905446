/*
 * Turns what the program did into audit trail entries. Command results and notes both end in one
 * writer, which stamps the current thread's caller on the entry and appends it while a trail is
 * open. Opening and closing the trail write entries of their own, and the closing text outlives
 * the trail so it can be read afterwards. One mutex guards that text and the set of failure
 * reasons already printed.
 */
#include "command/audit.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <mutex>
#include <set>
#include <utility>
#include <vector>
#include <unistd.h>

#include "command/caller.h"
#include "platform/process/version.h"
#include "record/audit_trail.h"

namespace cmd {

namespace {

std::mutex toldLock;
std::set<std::string> told;
std::string closingText;

void sayOnce(const std::string& why) {
    {
        std::lock_guard held(toldLock);
        // insert reports false for a reason already in the set, so a trail that keeps failing for
        // one reason prints one line, while a new reason still gets through.
        if (!told.insert(why).second) return;
    }
    std::fprintf(stderr, "%s: the audit trail misses entries: %s\n", program_invocation_short_name, why.c_str());
}

std::string_view resultName(Outcome outcome) {
    switch (outcome) {
    case Outcome::Done: return "done";
    case Outcome::Refused: return "refused";
    case Outcome::Failed: return "failed";
    }
    return "failed";
}

void write(std::string_view action, std::string_view result, std::string_view code, std::string detail) {
    if (!auditTrailOpen()) return;
    const Caller& caller = currentCaller();
    AuditEntry entry;
    entry.origin = originName(caller.origin);
    entry.who = caller.who;
    entry.address = caller.address;
    entry.action = action;
    entry.result = result;
    entry.code = code;
    entry.detail = std::move(detail);
    std::string why;
    if (!appendAuditEntry(entry, why)) sayOnce(why);
}

// "key=value" lines (CR LF or LF) by key, in order.
std::vector<std::pair<std::string_view, std::string_view>> settingLines(std::string_view text) {
    std::vector<std::pair<std::string_view, std::string_view>> lines;
    while (!text.empty()) {
        // Without a further line feed find gives npos, which min cuts to the text's size; the same
        // cap on remove_prefix lets a last line without an ending finish the loop.
        const std::size_t end = std::min(text.find('\n'), text.size());
        std::string_view line = text.substr(0, end);
        text.remove_prefix(std::min(end + 1, text.size()));
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        const std::size_t equals = line.find('=');
        if (equals != std::string_view::npos) lines.emplace_back(line.substr(0, equals), line.substr(equals + 1));
    }
    return lines;
}

// The first line with the key wins; the views point into the text that was split, so it must
// outlive them.
std::string_view valueOf(const std::vector<std::pair<std::string_view, std::string_view>>& lines,
                         std::string_view key) {
    for (const auto& [name, value] : lines)
        if (name == key) return value;
    return "(none)";
}

} // namespace

bool openAudit(const std::string& directory, std::string& why) {
    {
        // The lock ends with this block because write below can reach sayOnce, which takes the
        // same non-recursive mutex.
        std::lock_guard held(toldLock);
        told.clear();
        closingText.clear();
    }
    if (!openAuditTrail(directory, why)) return false;
    CallerScope self(localCaller());
    write("program started", "noted", {},
          std::string("DOSEL ") + doselVersion + ", process " + std::to_string(getpid()) + ", start directory " +
              directory);
    return true;
}

void closeAudit() {
    if (!auditTrailOpen()) return;
    {
        // The close is entered under the process's own caller, even if a remote caller's scope is
        // active on this thread.
        CallerScope self(localCaller());
        write("program closed", "noted", {}, "process " + std::to_string(getpid()));
    }
    // The head is taken after the closing entry, so it covers that entry, and before the trail is
    // closed.
    const std::string text = "audit trail " + auditHeadText(auditTrailHead());
    closeAuditTrail();
    std::lock_guard held(toldLock);
    closingText = text;
}

std::string auditClosingText() {
    std::lock_guard held(toldLock);
    return closingText;
}

void audit(std::string_view action, const Result& result, std::string_view detail) {
    std::string text(detail);
    // Detail "a", text "b" and reason "c" become "a; b (c)".
    if (!result.text.empty()) text += (text.empty() ? "" : "; ") + result.text;
    if (!result.reason.empty()) text += " (" + result.reason + ")";
    write(action, resultName(result.outcome), result.code, std::move(text));
}

void auditSettingsApplied(std::string_view before, std::string_view after, const std::string& saveProblem) {
    const auto old = settingLines(before);
    const auto now = settingLines(after);
    std::string changes;
    const auto add = [&changes](std::string_view key, std::string_view from, std::string_view to) {
        if (from == to) return;
        if (!changes.empty()) changes += "; ";
        changes += std::string(key) + " " + std::string(from) + " -> " + std::string(to);
    };
    // The first pass finds changed and new keys, the second those that are gone: "a=1, b=2" turned
    // into "a=3, c=4" gives "a 1 -> 3; c (none) -> 4; b 2 -> (none)".
    for (const auto& [key, value] : now) add(key, valueOf(old, key), value);
    for (const auto& [key, value] : old)
        if (valueOf(now, key) == "(none)") add(key, value, "(none)");
    if (changes.empty()) changes = "nothing changed";
    // A failed save still lists the changes, followed by the problem.
    const Result result = saveProblem.empty() ? done(changes)
                                              : failed(code::writeFailed, changes + "; setup.txt: " + saveProblem);
    audit("setup apply", result);
}

void auditNote(std::string_view action, std::string_view detail) { write(action, "noted", {}, std::string(detail)); }

} // namespace cmd
