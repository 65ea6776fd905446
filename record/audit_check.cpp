/*
 * Checks an audit trail line by line: a line must parse as an entry, match its own hash, carry the
 * next sequence number and name the hash of the entry before it. AuditChecker keeps the count and
 * the last hash between lines, and the first failure ends the check and is what gets reported.
 * Text in memory and files are both split into lines for line(), and finish() is then given the
 * tail that has no line end. auditCheckSummary puts the result into words.
 */
#include "record/audit_check.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "record/audit_entry.h"

namespace {

std::string entryName(std::uint64_t sequence, std::string_view utc) {
    return "entry " + std::to_string(sequence) + " (" + std::string(utc) + ")";
}

} // namespace

void AuditChecker::line(std::string_view text) {
    if (!result.intact) return;
    ++lineNumber;
    // Records the failure but does not leave line(), so a return must follow each use.
    const auto fail = [this](std::string why) {
        result.intact = false;
        result.problemLine = lineNumber;
        result.problem = "line " + std::to_string(lineNumber) + ": " + std::move(why);
    };
    const std::uint64_t due = result.entries + 1;
    const std::optional<AuditEntry> entry = parseAuditLine(text);
    if (!entry) {
        fail("this is no entry of the trail (changed, or added): entry " + std::to_string(due) + " was due");
        return;
    }
    // Comes before the sequence tests, so a report of removed entries rests on a line that agrees
    // with its own hash.
    if (!auditHashMatches(text)) {
        fail(entryName(entry->sequence, entry->utc) + " was changed: its text does not match its hash");
        return;
    }
    // After 4 good entries, 5 is due: a line holding 6 means entry 5 is gone, one holding 8 means
    // entries 5 to 7 are. A repeated 4 falls to the next test.
    if (entry->sequence > due) {
        fail(entry->sequence == due + 1
                 ? "entry " + std::to_string(due) + " was removed: the line holds " +
                       entryName(entry->sequence, entry->utc)
                 : "entries " + std::to_string(due) + " to " + std::to_string(entry->sequence - 1) +
                       " were removed: the line holds " + entryName(entry->sequence, entry->utc));
        return;
    }
    if (entry->sequence < due) {
        fail(entryName(entry->sequence, entry->utc) + " was added out of order: entry " + std::to_string(due) +
             " was due");
        return;
    }
    const std::string_view previous = result.entries == 0 ? auditFirstPrevious : std::string_view(result.head);
    if (entry->previous != previous) {
        fail(entryName(entry->sequence, entry->utc) +
             " does not follow the entry before it (its chain hash is not that entry's hash): it was put in "
             "place of the entry written there, or added out of order");
        return;
    }
    // Must run before entries is raised below, as a count of 0 marks the first entry.
    if (result.entries == 0) result.firstUtc = entry->utc;
    result.lastUtc = entry->utc;
    result.head = entry->hash;
    result.entries = entry->sequence;
}

// The tail is measured but not judged, so an unfinished last line leaves the trail intact.
AuditCheck AuditChecker::finish(std::string_view cutShort) {
    if (result.intact) result.cutShortBytes = cutShort.size();
    return result;
}

AuditCheck checkAuditText(std::string_view text) {
    AuditChecker checker;
    std::size_t start = 0;
    for (std::size_t end = text.find('\n'); end != std::string_view::npos && !checker.failed();
         end = text.find('\n', start)) {
        checker.line(text.substr(start, end - start));
        start = end + 1;
    }
    return checker.finish(checker.failed() ? std::string_view{} : text.substr(start));
}

// False means the file could not be opened or read, with the reason in why. A changed trail still
// returns true; the caller must look at check.intact.
bool checkAuditFile(const std::string& path, AuditCheck& check, std::string& why) {
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        why = "cannot open " + path + ": " + std::strerror(errno);
        return false;
    }
    // Line by line, so a trail of years is checked in little memory; a line
    // longer than any entry is refused as it is read.
    AuditChecker checker;
    std::string pending;
    char buffer[65536];
    ssize_t got = 0;
    while ((got = read(fd, buffer, sizeof buffer)) != 0 && !checker.failed()) {
        if (got < 0) {
            if (errno == EINTR) continue;
            // The error text is taken before close, which may change errno.
            why = "cannot read " + path + ": " + std::strerror(errno);
            close(fd);
            return false;
        }
        std::string_view chunk(buffer, static_cast<std::size_t>(got));
        for (std::size_t end = chunk.find('\n'); end != std::string_view::npos && !checker.failed();
             end = chunk.find('\n')) {
            pending.append(chunk.substr(0, end));
            checker.line(pending);
            pending.clear();
            chunk.remove_prefix(end + 1);
        }
        pending.append(chunk);
        // Tested after each read, so pending never holds more than the limit plus one buffer, even
        // in a file without line ends.
        if (pending.size() > auditLineLimit) {
            checker.line(pending);
            pending.clear();
        }
    }
    close(fd);
    check = checker.finish(pending);
    return true;
}

std::string auditCheckSummary(const AuditCheck& check) {
    if (!check.intact) return "changed: " + check.problem;
    if (check.entries == 0 && check.cutShortBytes == 0) return "intact, no entries";
    // No entries but some bytes left over means that the file holds just an unfinished line, which
    // the closing clause then explains.
    std::string text = check.entries == 0 ? std::string("intact, no whole entries")
                                          : "intact, " + std::to_string(check.entries) +
                                                (check.entries == 1 ? " entry" : " entries") + " from " +
                                                check.firstUtc + " to " + check.lastUtc + "; head " + check.head;
    if (check.cutShortBytes != 0)
        text += "; the last line (" + std::to_string(check.cutShortBytes) +
                " bytes, no line end) is an entry whose write was cut short, not counted";
    return text;
}
