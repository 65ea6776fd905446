/*
 * Keeps the server's UUID and name in a small text file of key=value lines, with a copy in memory
 * that the getters read under a lock. load has to come first, because it sets the path that every
 * later save writes to. Changes go to the file before they go to memory, so a failed write leaves
 * the values in use as they were.
 */
#include "sila/server_identity.h"

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <regex>
#include <string_view>
#include <sys/random.h>

#include "settings/file_replace.h"
#include "settings/regular_file.h"

namespace sila {

namespace {

// The whole text must match and only lower case passes, so a UUID typed in capitals counts as none
// and load replaces it.
bool isUuid(const std::string& text) {
    static const std::regex pattern("[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}");
    return std::regex_match(text, pattern);
}

// A name is any text: the characters that end a line are kept as %0A and %0D.
std::string encodeName(const std::string& name) {
    std::string out;
    for (const char c : name) {
        // The percent sign is encoded as well, so a name that really contains "%0A" survives: it
        // is stored as "%250A" and read back unchanged.
        if (c == '%') out += "%25";
        else if (c == '\n') out += "%0A";
        else if (c == '\r') out += "%0D";
        else out += c;
    }
    return out;
}

std::string decodeName(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Near the end this is shorter than three characters and matches no code, so a lone
        // percent sign is kept as it stands, as is any other sequence.
        const std::string_view code = text.substr(i, 3);
        if (code == "%25" || code == "%0A" || code == "%0D") {
            out += code == "%25" ? '%' : code == "%0A" ? '\n' : '\r';
            // Skips two characters; the loop's own step skips the third.
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

} // namespace

std::string randomUuid() {
    std::array<unsigned char, 16> bytes{};
    std::size_t got = 0;
    while (got < bytes.size()) {
        const ssize_t n = getrandom(bytes.data() + got, bytes.size() - got, 0);
        if (n > 0) got += static_cast<std::size_t>(n);
    }
    // The high four bits become the version, 4, and in byte 8 the top two become the variant,
    // binary 10: 0xab turns into 0x4b here, and 0xff into 0xbf there.
    bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0f) | 0x40);
    bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3f) | 0x80);
    // 36 characters and the terminating null.
    std::array<char, 37> text{};
    std::snprintf(text.data(), text.size(),
                  "%02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x-%02x%02x%02x%02x%02x%02x", bytes[0], bytes[1],
                  bytes[2], bytes[3], bytes[4], bytes[5], bytes[6], bytes[7], bytes[8], bytes[9], bytes[10], bytes[11],
                  bytes[12], bytes[13], bytes[14], bytes[15]);
    return text.data();
}

bool ServerIdentity::load(const std::string& directory, std::string& why) {
    path = directory + "/" + serverFileName;
    std::array<char, 2048> buffer{};
    std::string uuid;
    // Stays in use when the file has no name line.
    std::string name = defaultServerName;
    if (const std::optional<std::string_view> text = readRegularFile(path.c_str(), buffer)) {
        std::string_view rest = *text;
        while (!rest.empty()) {
            const std::size_t end = rest.find('\n');
            // The last line may lack its line end. If a key appears twice, the later line wins.
            std::string_view line = rest.substr(0, end);
            rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
            if (line.ends_with('\r')) line.remove_suffix(1);
            if (line.starts_with("uuid=")) uuid = line.substr(5);
            if (line.starts_with("name=")) name = decodeName(line.substr(5));
        }
    }
    // A missing file, a missing line and a malformed UUID all come here; a name that was read is
    // kept and written back.
    if (!isUuid(uuid)) {
        // A new server: a file that held no UUID is replaced with one that does.
        uuid = randomUuid();
        if (!save(uuid, name, why)) return false;
    }
    std::lock_guard held(lock);
    serverUuid = uuid;
    serverName = name;
    return true;
}

// Takes no lock itself, because rename calls it with the lock held and a second locking by the
// same thread would hang.
bool ServerIdentity::save(const std::string& uuid, const std::string& name, std::string& why) {
    FileReplacement file(path.c_str());
    file.write("uuid=" + uuid + "\nname=" + encodeName(name) + "\n");
    if (file.commit()) return true;
    why = path + " could not be written: " + std::strerror(errno);
    return false;
}

std::string ServerIdentity::uuid() const {
    // The copy is made under the lock, so the caller's text cannot change during a rename.
    std::lock_guard held(lock);
    return serverUuid;
}

std::string ServerIdentity::name() const {
    std::lock_guard held(lock);
    return serverName;
}

bool ServerIdentity::rename(const std::string& name, std::string& why) {
    // Held across the file write, so two renames at once cannot leave one name in the file and the
    // other in memory.
    std::lock_guard held(lock);
    if (!save(serverUuid, name, why)) return false;
    serverName = name;
    return true;
}

} // namespace sila
