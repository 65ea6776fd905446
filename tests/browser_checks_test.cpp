// The names a request may give for the interface, and the bodies it may send:
// the forms of addresses that a browser or a client writes, on a loopback
// listener and on another address.
#include <gtest/gtest.h>

#include "net/access_token.h"
#include "net/browser_checks.h"

namespace {

// One question to hostIsOwn and its answer: the Host text, the listener's address, whether that
// listener is on loopback, and the result expected.
struct HostCase {
    const char* host;
    const char* local;
    bool loopback;
    bool own;
};

// The port asked for is 8800 throughout. Leaving it out is accepted, but an empty port, another
// one or one with trailing characters is not. "[0:0::1]" passes for "::1", so the spelling of an
// IPv6 address does not matter.
TEST(BrowserChecks, TheHostNamesTheListenerWithOrWithoutItsPort) {
    constexpr HostCase cases[] = {
        {"127.0.0.1:8800", "127.0.0.1", true, true},
        {"127.0.0.1", "127.0.0.1", true, true},
        {"localhost:8800", "127.0.0.1", true, true},
        {"LocalHost", "::1", true, true},
        {"[::1]:8800", "::1", true, true},
        {"[0:0::1]", "::1", true, true},
        {"10.0.0.12:8800", "10.0.0.12", false, true},
        {"localhost:8800", "10.0.0.12", false, false}, // a name only on loopback
        {"127.0.0.1:8801", "127.0.0.1", true, false},
        {"127.0.0.1:", "127.0.0.1", true, false},
        {"127.0.0.1:08800x", "127.0.0.1", true, false},
        {"evil.example:8800", "127.0.0.1", true, false},
        {"localhost.evil.example", "127.0.0.1", true, false},
        {"::1", "::1", true, false}, // IPv6 only in brackets
        {"[::1", "::1", true, false},
        {"[::1]x", "::1", true, false},
        {"", "127.0.0.1", true, false},
    };
    // The host is printed on a failure because the loop runs all rows through one line.
    for (const HostCase& c : cases) EXPECT_EQ(hostIsOwn(c.host, c.local, 8800, c.loopback), c.own) << c.host;
}

// The flag after the origin tells whether the header was sent: absent is accepted, sent but empty
// is refused. An accepted origin is scheme, host and port with no path, the scheme in either case.
TEST(BrowserChecks, AnOriginIsNoneOrTheInterfacesOwn) {
    EXPECT_TRUE(originIsOwn("", false, "127.0.0.1", 8800, true));
    EXPECT_TRUE(originIsOwn("http://127.0.0.1:8800", true, "127.0.0.1", 8800, true));
    EXPECT_TRUE(originIsOwn("HTTP://localhost:8800", true, "127.0.0.1", 8800, true));
    EXPECT_FALSE(originIsOwn("", true, "127.0.0.1", 8800, true));
    EXPECT_FALSE(originIsOwn("null", true, "127.0.0.1", 8800, true));
    EXPECT_FALSE(originIsOwn("https://127.0.0.1:8800", true, "127.0.0.1", 8800, true));
    EXPECT_FALSE(originIsOwn("http://127.0.0.1:8800/page", true, "127.0.0.1", 8800, true));
    EXPECT_FALSE(originIsOwn("http://evil.example", true, "127.0.0.1", 8800, true));
}

// The last argument makes the listener an https one, which turns the accepted scheme round.
// localhost fails here because the listener is not on loopback.
TEST(BrowserChecks, AnHttpsListenersOriginIsHttps) {
    EXPECT_TRUE(originIsOwn("https://10.0.0.5:8800", true, "10.0.0.5", 8800, false, true));
    EXPECT_TRUE(originIsOwn("", false, "10.0.0.5", 8800, false, true));
    EXPECT_FALSE(originIsOwn("http://10.0.0.5:8800", true, "10.0.0.5", 8800, false, true));
    EXPECT_FALSE(originIsOwn("https://localhost:8800", true, "10.0.0.5", 8800, false, true));
    EXPECT_FALSE(originIsOwn("https://10.0.0.6:8800", true, "10.0.0.5", 8800, false, true));
}

// The flags tell whether a type was sent and whether the body is empty. A missing type passes only
// with an empty body, while text/plain is refused even then. Parameters after the semicolon do not
// count, but the type itself must match to its end.
TEST(BrowserChecks, ABodyIsJsonOrThereIsNone) {
    EXPECT_TRUE(contentTypeIsJson("application/json", true, false));
    EXPECT_TRUE(contentTypeIsJson(" Application/JSON ; charset=utf-8", true, false));
    EXPECT_TRUE(contentTypeIsJson("", false, true));
    EXPECT_FALSE(contentTypeIsJson("", false, false));
    EXPECT_FALSE(contentTypeIsJson("text/plain", true, false));
    EXPECT_FALSE(contentTypeIsJson("text/plain", true, true));
    EXPECT_FALSE(contentTypeIsJson("application/jsonx", true, false));
    EXPECT_FALSE(contentTypeIsJson("application/x-www-form-urlencoded", true, false));
}

TEST(BrowserChecks, TheBearerSchemeIsCaseInsensitive) {
    const std::string token(64, 'a');
    for (const char* scheme : {"Bearer ", "bearer ", "BEARER ", "Bearer   "})
        EXPECT_TRUE(bearerMatches(std::string(scheme) + token, token)) << scheme;
    // These lack the blank after the scheme, the token, or the right scheme.
    for (const char* header : {"Bearer", "Bearer ", "Basic aaaa", "Bearer-x aaaa", "Bearera"})
        EXPECT_FALSE(bearerMatches(header, token)) << header;
    // One character too many and one too few: neither a prefix nor a part of the token is enough.
    EXPECT_FALSE(bearerMatches("Bearer " + token + "a", token));
    EXPECT_FALSE(bearerMatches("Bearer " + token.substr(1), token));
}

} // namespace
