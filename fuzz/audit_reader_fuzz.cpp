// Any audit trail: the line reader and the checker stay within their
// buffers; an entry read back from its line and written again reads the
// same; a trail found intact stays intact with one more entry chained to its
// head, and is no longer intact with that entry's text changed.
#include <cstdlib>
#include <string>
#include <string_view>

#include "record/audit_check.h"
#include "record/audit_entry.h"

namespace {

bool sameFields(const AuditEntry& a, const AuditEntry& b) {
    return a.sequence == b.sequence && a.utc == b.utc && a.local == b.local && a.origin == b.origin &&
           a.who == b.who && a.address == b.address && a.action == b.action && a.result == b.result &&
           a.code == b.code && a.detail == b.detail && a.previous == b.previous;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    for (std::size_t start = 0; start < text.size();) {
        const std::size_t end = std::min(text.find('\n', start), text.size());
        if (std::optional<AuditEntry> entry = parseAuditLine(text.substr(start, end - start))) {
            AuditEntry again = *entry;
            const std::string line = auditLine(again);
            const std::optional<AuditEntry> reread = parseAuditLine(line);
            // Fields longer than a field may be are cut when written.
            const bool fits = line.size() <= auditLineLimit && entry->detail.size() <= auditFieldLimit &&
                              entry->action.size() <= auditFieldLimit && entry->who.size() <= auditFieldLimit;
            if (fits && (!reread || !sameFields(*reread, again) || !auditHashMatches(line))) std::abort();
        }
        start = end + 1;
    }

    const AuditCheck check = checkAuditText(text);
    if (!check.intact || check.cutShortBytes != 0) return 0;
    AuditEntry next;
    next.sequence = check.entries + 1;
    next.utc = "2027-01-04T12:00:00.000Z";
    next.origin = "screen";
    next.action = "appended";
    next.result = "done";
    next.previous = check.entries == 0 ? std::string(auditFirstPrevious) : check.head;
    const std::string line = auditLine(next);
    const AuditCheck longer = checkAuditText(std::string(text) + line + "\n");
    if (!longer.intact || longer.entries != check.entries + 1 || longer.head != next.hash) std::abort();
    std::string changed = line;
    changed[changed.find("appended")] = 'A';
    if (checkAuditText(std::string(text) + changed + "\n").intact) std::abort();
    return 0;
}
