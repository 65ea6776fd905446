// The audit trail's writer for the kill test: in the directory given, appends
// long entries to the trail through the program's own writer until it is
// killed. Writes one byte to standard output once its first entry is in, so
// the killer knows the loop is running.
#include <string>
#include <unistd.h>

#include "record/audit_trail.h"

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    std::string why;
    if (!openAuditTrail(argv[1], why)) return 3;
    // Near the field's limit, so a write is long enough to be cut by the kill.
    const std::string detail(auditFieldLimit - 16, 'd');
    for (unsigned long round = 0;; ++round) {
        AuditEntry entry;
        entry.origin = "dosel-run";
        entry.who = "writer " + std::to_string(getpid());
        entry.action = "round " + std::to_string(round);
        entry.result = "noted";
        entry.detail = detail;
        if (!appendAuditEntry(entry, why)) return 4;
        if (round == 0 && write(1, "r", 1) != 1) return 5;
    }
}
