/*
 * Turns a password into one line of text that carries its scrypt cost, salt and hash, and checks a
 * password by deriving the hash again with the salt from that line. Tokens are random, so a single
 * SHA-256 without salt is enough for them. Salts, hashes and tokens are all written as lowercase
 * hex, and secrets are compared with CRYPTO_memcmp.
 */
#include "users/password_hash.h"

#include <array>
#include <cstdint>
#include <optional>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/sha.h>
#include <sys/random.h>
#include <vector>

namespace users {

namespace {

// 32 MiB and some 50-100 ms a check on a lab PC: a guess costs as much.
constexpr std::uint64_t costN = 1u << 15;
constexpr std::uint64_t costR = 8;
constexpr std::uint64_t costP = 1;
constexpr std::size_t saltBytes = 16;
constexpr std::size_t hashBytes = 32;
// scrypt needs about 128 * N * r bytes, here 128 * 32768 * 8 = 32 MiB, and OpenSSL fails the call
// above this limit. A higher costN or costR may need a higher limit too.
constexpr std::uint64_t maxMemory = 64u << 20;

std::string hex(const unsigned char* bytes, std::size_t size) {
    constexpr std::string_view digits = "0123456789abcdef";
    std::string out;
    for (std::size_t i = 0; i < size; ++i) {
        out += digits[bytes[i] >> 4];
        out += digits[bytes[i] & 15];
    }
    return out;
}

// Takes lowercase digits only, as hex() writes them: "0f" gives 15, "0F" is refused. After a
// refusal `out` may hold the bytes read so far.
bool unhex(std::string_view text, std::vector<unsigned char>& out) {
    if (text.size() % 2 != 0) return false;
    const auto value = [](char c) {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        return -1;
    };
    out.clear();
    for (std::size_t i = 0; i < text.size(); i += 2) {
        const int high = value(text[i]);
        const int low = value(text[i + 1]);
        if (high < 0 || low < 0) return false;
        out.push_back(static_cast<unsigned char>(high * 16 + low));
    }
    return true;
}

bool scrypt(std::string_view password, const std::vector<unsigned char>& salt, std::uint64_t n, std::uint64_t r,
            std::uint64_t p, std::array<unsigned char, hashBytes>& out) {
    return EVP_PBE_scrypt(password.data(), password.size(), salt.data(), salt.size(), n, r, p, maxMemory, out.data(),
                          out.size()) == 1;
}

// At most nine digits, so the value stays below 1000000000 and cannot overflow.
std::optional<std::uint64_t> number(std::string_view text) {
    if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != std::string_view::npos)
        return std::nullopt;
    std::uint64_t value = 0;
    for (const char c : text) value = value * 10 + static_cast<std::uint64_t>(c - '0');
    return value;
}

} // namespace

std::string hashPassword(std::string_view password) {
    std::vector<unsigned char> salt(saltBytes);
    if (getrandom(salt.data(), salt.size(), 0) != static_cast<ssize_t>(salt.size())) return {};
    std::array<unsigned char, hashBytes> hash{};
    if (!scrypt(password, salt, costN, costR, costP, hash)) return {};
    return "scrypt:" + std::to_string(costN) + ":" + std::to_string(costR) + ":" + std::to_string(costP) + ":" +
           hex(salt.data(), salt.size()) + ":" + hex(hash.data(), hash.size());
}

bool passwordMatches(std::string_view password, std::string_view stored) {
    std::vector<std::string_view> parts;
    for (std::size_t start = 0;;) {
        const std::size_t colon = stored.find(':', start);
        parts.push_back(stored.substr(start, colon == std::string_view::npos ? std::string_view::npos : colon - start));
        // A seventh part already proves the form wrong, so a text full of colons is not split to
        // its end.
        if (colon == std::string_view::npos || parts.size() > 6) break;
        start = colon + 1;
    }
    std::vector<unsigned char> salt;
    std::vector<unsigned char> expected;
    std::optional<std::uint64_t> n, r, p;
    // The stored cost must equal the constants above: changing one of them makes every password
    // stored before stop matching. The sizes are checked here because the comparison below reads
    // hashBytes bytes of `expected`.
    const bool wellFormed = parts.size() == 6 && parts[0] == "scrypt" && (n = number(parts[1])) &&
                            (r = number(parts[2])) && (p = number(parts[3])) && *n == costN && *r == costR &&
                            *p == costP && unhex(parts[4], salt) && salt.size() == saltBytes &&
                            unhex(parts[5], expected) && expected.size() == hashBytes;
    // Our own cost whatever the text says: a planted line cannot make a check slow.
    if (!wellFormed) salt.assign(saltBytes, 0);
    std::array<unsigned char, hashBytes> hash{};
    const bool computed = scrypt(password, salt, costN, costR, costP, hash);
    // wellFormed comes first, since `expected` may be shorter than hashBytes without it.
    return wellFormed && computed && CRYPTO_memcmp(hash.data(), expected.data(), hashBytes) == 0;
}

std::string randomToken() {
    std::array<unsigned char, 32> bytes{};
    if (getrandom(bytes.data(), bytes.size(), 0) != static_cast<ssize_t>(bytes.size())) return {};
    return hex(bytes.data(), bytes.size());
}

// The same token gives the same hash each time, which is what lets a user be found by token alone.
std::string tokenHash(std::string_view token) {
    std::array<unsigned char, SHA256_DIGEST_LENGTH> digest{};
    SHA256(reinterpret_cast<const unsigned char*>(token.data()), token.size(), digest.data());
    return hex(digest.data(), digest.size());
}

// The sizes must be equal before the comparison, which reads a.size() bytes from both texts.
bool sameHash(std::string_view a, std::string_view b) {
    return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

} // namespace users
