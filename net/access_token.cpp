/*
 * Provides the access token from a file and checks request headers against it. loadAccessToken
 * first tries to create the file and fill it with random hex digits; if the file exists already,
 * it is read instead, after checks on its type, owner and mode. bearerMatches takes the token out
 * of a header and compares it with the loaded one. Failures give an empty token, which matches no
 * header.
 */
#include "net/access_token.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <nettle/memops.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr std::size_t tokenBytes = 32;
// Each byte becomes two hex digits, so 32 bytes make 64 characters.
constexpr std::size_t tokenLength = tokenBytes * 2;

bool readToken(int fd, std::string& token, std::string& why) {
    struct stat info {};
    // The open descriptor is examined, not the path, so the file checked is the file read.
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        why = "api-token is not a regular file";
        return false;
    }
    // The mask 077 covers all group and other permissions: 0600 and 0400 pass, 0640 does not.
    if ((info.st_mode & 077) != 0 || info.st_uid != geteuid()) {
        why = "api-token may be read by others: make it yours with mode 0600";
        return false;
    }
    // Two characters more than a token leave room for a line end of "\r\n", and let a text of 65
    // characters show itself as too long.
    std::array<char, tokenLength + 2> text{};
    const ssize_t n = read(fd, text.data(), text.size());
    std::size_t length = n > 0 ? static_cast<std::size_t>(n) : 0;
    while (length > 0 && (text[length - 1] == '\n' || text[length - 1] == '\r')) --length;
    if (length != tokenLength) {
        why = "api-token does not hold a token";
        return false;
    }
    token.assign(text.data(), length);
    return true;
}

bool makeToken(int fd, std::string& token, std::string& why) {
    std::array<unsigned char, tokenBytes> random{};
    // A short count is a failure too; the bytes not filled would otherwise stay zero in the token.
    if (getrandom(random.data(), random.size(), 0) != static_cast<ssize_t>(random.size())) {
        why = "no random numbers for the token";
        return false;
    }
    constexpr std::string_view digits = "0123456789abcdef";
    token.clear();
    for (const unsigned char byte : random) {
        // The high half goes first, so the byte 0xa7 becomes "a7".
        token += digits[byte >> 4];
        token += digits[byte & 15];
    }
    const std::string line = token + "\n";
    // fsync has the token on disk before it is handed out, so that a restart finds the same one.
    if (write(fd, line.data(), line.size()) != static_cast<ssize_t>(line.size()) || fsync(fd) != 0) {
        why = std::string("api-token could not be written: ") + std::strerror(errno);
        return false;
    }
    return true;
}

} // namespace

std::string loadAccessToken(const std::string& directory, std::string& why) {
    const std::string path = directory + "/" + accessTokenFile;
    std::string token;
    // Made with O_EXCL, so a file planted there first (or a link) is never
    // written through; it is read only if it is a private regular file.
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) {
        const bool made = makeToken(fd, token, why);
        close(fd);
        // A half-written file left here would make the next start fail, since it would be read and
        // not replaced.
        if (!made) unlink(path.c_str());
        return made ? token : std::string{};
    }
    // Only an existing file leads on to reading. A link also gives EEXIST, and O_NOFOLLOW then
    // refuses it below.
    if (errno != EEXIST) {
        why = std::string("api-token could not be made: ") + std::strerror(errno);
        return {};
    }
    // O_NONBLOCK: a FIFO planted there would hold the start until a writer came.
    fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        why = std::string("api-token could not be read: ") + std::strerror(errno);
        return {};
    }
    const bool read = readToken(fd, token, why);
    close(fd);
    return read ? token : std::string{};
}

std::string_view bearerToken(std::string_view header) {
    // The scheme's name is case-insensitive; one or more spaces follow it.
    constexpr std::string_view scheme = "bearer";
    // The header must be longer than the scheme, so that the character after it exists. Setting
    // bit 0x20 turns 'B' into 'b' and leaves lower-case letters alone.
    if (header.size() <= scheme.size() ||
        !std::equal(scheme.begin(), scheme.end(), header.begin(),
                    [](char wanted, char given) { return wanted == (given | 0x20); }) ||
        header[scheme.size()] != ' ')
        return {};
    std::string_view given = header.substr(scheme.size());
    // With nothing but spaces the search gives npos; the minimum then removes them all and the
    // result is empty.
    given.remove_prefix(std::min(given.find_first_not_of(' '), given.size()));
    return given;
}

bool bearerMatches(std::string_view header, std::string_view token) {
    const std::string_view given = bearerToken(header);
    // Without this test an empty token, as a failed load returns, would equal an empty header
    // value.
    if (token.empty() || given.empty()) return false;
    // The length is no secret; the bytes are compared without an early end.
    if (given.size() != token.size()) return false;
    // memeql_sec takes the same time wherever the bytes differ, so timing does not tell how much
    // of a guess was right.
    return memeql_sec(given.data(), token.data(), token.size()) != 0;
}
