// The check of an audit trail: every line an entry, each entry's hash that
// of its own text, the entries numbered 1, 2, 3 ... without a gap, each
// carrying the hash of the one before. The first line that breaks a rule is
// named: an entry changed, removed, or added out of order. A last line
// without its line end is what a write cut short leaves; the entries before
// it stand.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

struct AuditCheck {
    bool intact = true;
    std::uint64_t entries = 0;      // whole entries checked, up to the problem
    std::string firstUtc, lastUtc;  // of the first and the last entry that stand
    std::string head;               // the hash of the last entry that stands
    std::uint64_t problemLine = 0;  // the line of the first problem; 0 when intact
    std::string problem;            // what is wrong there, for a person
    std::size_t cutShortBytes = 0;  // a last line without its line end
};

class AuditChecker {
public:
    // One line of the file, without its line end, in order.
    void line(std::string_view text);
    // The file's end; `cutShort` holds a last line that had no line end.
    [[nodiscard]] AuditCheck finish(std::string_view cutShort);
    [[nodiscard]] bool failed() const { return !result.intact; }

private:
    AuditCheck result;
    std::uint64_t lineNumber = 0;
};

// The check of the text of a whole trail.
AuditCheck checkAuditText(std::string_view text);
// The check of a trail file; `why` set (and false) when it cannot be read.
bool checkAuditFile(const std::string& path, AuditCheck& check, std::string& why);
// What the checker says: "intact, N entries from ... to ..." or the problem.
std::string auditCheckSummary(const AuditCheck& check);
