// The audit trail of the start directory, audit-trail.log: one entry a line
// (record/audit_entry.h), only ever appended. Each entry is written as it is
// made, under a lock of the file, so the program and a dosel-run in the same
// directory keep one chain; it reaches the disk within a second, as the run
// records do. A last line cut short by a crash is dropped at the next write
// and said so in an entry of its own.
#pragma once

#include <cstdint>
#include <string>

#include "record/audit_entry.h"

inline constexpr const char* auditTrailFile = "audit-trail.log";

// Opens `directory`/audit-trail.log, made when missing; false with `why`.
bool openAuditTrail(const std::string& directory, std::string& why);
// Writes what waits to the disk and closes.
void closeAuditTrail();
[[nodiscard]] bool auditTrailOpen();

// Any thread: numbers, stamps, chains and appends `entry` (its sequence,
// times, previous and hash set). False with `why` when it could not be written.
bool appendAuditEntry(AuditEntry& entry, std::string& why);

struct AuditHead {
    std::uint64_t sequence = 0; // 0: no entry yet
    std::string hash;
};
// The last entry written to the trail by anyone, as far as this process knows.
[[nodiscard]] AuditHead auditTrailHead();
// "entry N, head H" for a record or a closing line.
[[nodiscard]] std::string auditHeadText(const AuditHead& head);
