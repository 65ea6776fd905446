/*
 * Turns an audit entry into its line of text and back. Writing joins the fields with tabs,
 * escaping the texts so that a raw tab can only be a separator, then hashes what stands so far and
 * appends the hash. Reading splits at the tabs, checks the form of number and hashes and undoes
 * the escapes; whether the hash fits is a separate check on the raw line. Both directions list the
 * text fields in the same order and must keep doing so.
 */
#include "record/audit_entry.h"

#include <array>
#include <cstdio>
#include <ctime>
#include <nettle/sha2.h>
#include <vector>

namespace {

// The number, nine texts, the hash before and the line's own: 1 + 9 + 2. Another field changes
// this and the indices in parseAuditLine.
constexpr std::size_t fieldCount = 12;
constexpr std::string_view hexDigits = "0123456789abcdef";

// The limit counts bytes before escaping, so the cut never splits an escape. The text can still
// grow: a control byte becomes four characters, as 0x1b turns into \x1b. Bytes from 0x80 up pass
// unchanged.
void appendEscaped(std::string& out, std::string_view field) {
    for (const char c : field.substr(0, auditFieldLimit)) {
        const auto byte = static_cast<unsigned char>(c);
        switch (c) {
        case '\\': out += "\\\\"; break;
        case '\t': out += "\\t"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        default:
            if (byte < 0x20 || byte == 0x7f) {
                out += "\\x";
                out += hexDigits[byte >> 4];
                out += hexDigits[byte & 15];
            } else {
                out += c;
            }
        }
    }
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// The field as written, or nothing when an escape is not one of ours.
std::optional<std::string> unescape(std::string_view field) {
    std::string out;
    for (std::size_t i = 0; i < field.size(); ++i) {
        const auto byte = static_cast<unsigned char>(field[i]);
        if (byte < 0x20 || byte == 0x7f) return std::nullopt;
        if (field[i] != '\\') {
            out += field[i];
            continue;
        }
        if (++i >= field.size()) return std::nullopt;
        switch (field[i]) {
        case '\\': out += '\\'; break;
        case 't': out += '\t'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 'x': {
            // i stands on the x, and both digits must lie inside the field: one that ends in \x4
            // is refused.
            if (i + 2 >= field.size()) return std::nullopt;
            const int high = hexValue(field[i + 1]);
            const int low = hexValue(field[i + 2]);
            if (high < 0 || low < 0) return std::nullopt;
            out += static_cast<char>(high * 16 + low);
            i += 2;
            break;
        }
        default: return std::nullopt;
        }
    }
    return out;
}

bool isHash(std::string_view text) {
    return text.size() == auditHashLength && text.find_first_not_of(hexDigits) == std::string_view::npos;
}

std::optional<std::uint64_t> sequenceOf(std::string_view text) {
    // Nineteen digits stay below 2^64, about 1.8 * 10^19, so the sum below cannot overflow.
    // Refusing a leading zero also refuses 0 itself and leaves each number one spelling.
    if (text.empty() || text.size() > 19 || text.find_first_not_of("0123456789") != std::string_view::npos ||
        text.front() == '0')
        return std::nullopt;
    std::uint64_t value = 0;
    for (const char c : text) value = value * 10 + static_cast<std::uint64_t>(c - '0');
    return value;
}

} // namespace

std::string sha256Hex(std::string_view text) {
    sha256_ctx context{};
    sha256_init(&context);
    sha256_update(&context, text.size(), reinterpret_cast<const std::uint8_t*>(text.data()));
    std::array<std::uint8_t, SHA256_DIGEST_SIZE> digest{};
    sha256_digest(&context, digest.size(), digest.data());
    std::string hex;
    hex.reserve(auditHashLength);
    for (const std::uint8_t byte : digest) {
        hex += hexDigits[byte >> 4];
        hex += hexDigits[byte & 15];
    }
    return hex;
}

// Milliseconds are cut, not rounded: 1999999 gives 1970-01-01T00:00:01.999Z.
std::string utcTime(std::int64_t wallUs) {
    const auto seconds = static_cast<std::time_t>(wallUs / 1000000);
    std::tm utc{};
    gmtime_r(&seconds, &utc);
    std::array<char, 32> day{};
    std::strftime(day.data(), day.size(), "%Y-%m-%dT%H:%M:%S", &utc);
    std::array<char, 48> text{};
    std::snprintf(text.data(), text.size(), "%s.%03dZ", day.data(), static_cast<int>((wallUs % 1000000) / 1000));
    return text.data();
}

std::string auditLine(AuditEntry& entry) {
    std::string line = std::to_string(entry.sequence);
    for (const std::string* field : {&entry.utc, &entry.local, &entry.origin, &entry.who, &entry.address,
                                     &entry.action, &entry.result, &entry.code, &entry.detail, &entry.previous}) {
        line += '\t';
        appendEscaped(line, *field);
    }
    // Taken before the last tab goes in, so the hash covers neither that tab nor itself;
    // auditHashMatches cuts the line at the same place.
    entry.hash = sha256Hex(line);
    line += '\t';
    line += entry.hash;
    return line;
}

std::optional<AuditEntry> parseAuditLine(std::string_view line) {
    if (line.size() > auditLineLimit) return std::nullopt;
    std::vector<std::string_view> fields;
    for (std::size_t start = 0;;) {
        const std::size_t tab = line.find('\t', start);
        fields.push_back(line.substr(start, tab == std::string_view::npos ? std::string_view::npos : tab - start));
        // A thirteenth field is enough to know the count is wrong; the rest is not split.
        if (tab == std::string_view::npos || fields.size() > fieldCount) break;
        start = tab + 1;
    }
    if (fields.size() != fieldCount) return std::nullopt;
    AuditEntry entry;
    const std::optional<std::uint64_t> sequence = sequenceOf(fields[0]);
    if (!sequence || !isHash(fields[10]) || !isHash(fields[11])) return std::nullopt;
    entry.sequence = *sequence;
    std::string* const texts[] = {&entry.utc,    &entry.local,  &entry.origin, &entry.who,  &entry.address,
                                  &entry.action, &entry.result, &entry.code,   &entry.detail};
    for (std::size_t i = 0; i < std::size(texts); ++i) {
        // Text i is field i + 1, after the number: the detail, texts[8], comes from fields[9], and
        // the two hashes follow at 10 and 11.
        std::optional<std::string> text = unescape(fields[i + 1]);
        if (!text) return std::nullopt;
        *texts[i] = std::move(*text);
    }
    entry.previous = fields[10];
    entry.hash = fields[11];
    return entry;
}

bool auditHashMatches(std::string_view line) {
    // Works on the raw line with its escapes in place, since that is the text the hash was taken
    // over.
    const std::size_t tab = line.rfind('\t');
    return tab != std::string_view::npos && sha256Hex(line.substr(0, tab)) == line.substr(tab + 1);
}
