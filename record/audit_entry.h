// One entry of the audit trail as a line of its file: tab-separated fields,
// each escaped so that an entry is always exactly one line, the last field
// the SHA-256 of everything before it, the one before that the hash of the
// entry before (all zeros for the first). Changing a byte changes the hash;
// removing or inserting a line breaks the numbering or the chain.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

struct AuditEntry {
    std::uint64_t sequence = 0; // 1 for the first entry of a trail
    std::string utc;            // 2027-01-04T20:55:01.123Z
    std::string local;          // the same moment in local time with its offset
    std::string origin;         // screen, dosel-run, HTTP, SiLA 2
    std::string who;            // the desktop user, or the remote caller's identity
    std::string address;        // the remote caller's address; empty at the screen
    std::string action;         // what was asked, with its values
    std::string result;         // done, refused, failed, or noted
    std::string code;           // a refusal's or failure's code
    std::string detail;         // the result's text, old and new values, a hash
    std::string previous;       // the hash of the entry before
    std::string hash;           // of this entry's line up to its last tab
};

inline constexpr std::size_t auditHashLength = 64;
inline constexpr std::string_view auditFirstPrevious =
    "0000000000000000000000000000000000000000000000000000000000000000";
// A whole line is at most this long; longer fields are cut when written.
inline constexpr std::size_t auditLineLimit = 8192;
inline constexpr std::size_t auditFieldLimit = 2000;

// The line (without its line end) of `entry`, its hash computed and set.
std::string auditLine(AuditEntry& entry);
// The entry of a line, or nothing when it has not the entry's form. The hash
// field is taken as written: auditHashMatches says whether it fits the text.
std::optional<AuditEntry> parseAuditLine(std::string_view line);
// Whether the line's last field is the SHA-256 of the text before it.
bool auditHashMatches(std::string_view line);

// SHA-256 of `text` as 64 lower-case hex digits.
std::string sha256Hex(std::string_view text);
// Times for an entry: UTC with a Z, and local time with its offset.
std::string utcTime(std::int64_t wallUs);
