/*
 * Decides from the text of the Host, Origin and Content-Type headers whether a request fits the
 * interface's own address and body format. originIsOwn takes off the scheme and hands the rest to
 * hostIsOwn, so both headers meet one rule for address and port, while contentTypeIsJson stands
 * alone. No state is kept and no name is looked up: addresses are compared as parsed bytes, and
 * "localhost" is a plain text match.
 */
#include "net/browser_checks.h"

#include <algorithm>
#include <arpa/inet.h>
#include <array>
#include <cctype>
#include <string>

namespace {

// The sizes are compared first because std::equal reads b as far as a is long. The casts keep
// std::tolower defined for bytes above 127.
bool sameText(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

// Both numeric and the same address, however it is written ("::1", "0::1").
bool sameAddress(std::string_view name, std::string_view local) {
    // inet_pton needs NUL-ended text, which a string_view does not promise.
    const std::string a(name);
    const std::string b(local);
    // Zeroed, because an IPv4 address fills only 4 of the 16 bytes and the whole arrays are
    // compared.
    std::array<unsigned char, 16> x{};
    std::array<unsigned char, 16> y{};
    for (const int family : {AF_INET, AF_INET6})
        if (inet_pton(family, a.c_str(), x.data()) == 1 && inet_pton(family, b.c_str(), y.data()) == 1) return x == y;
    return false;
}

} // namespace

bool hostIsOwn(std::string_view host, std::string_view local, int port, bool loopback) {
    std::string_view name = host;
    std::string_view portText;
    bool portGiven = false;
    if (name.starts_with('[')) {
        const std::size_t close = name.find(']');
        if (close == std::string_view::npos) return false;
        std::string_view rest = name.substr(close + 1);
        // For "[::1]:8080" the bracket closes at 4, so the name is "::1" and the rest ":8080".
        name = name.substr(1, close - 1);
        if (!rest.empty() && !rest.starts_with(':')) return false;
        portGiven = !rest.empty();
        if (portGiven) portText = rest.substr(1);
    } else if (const std::size_t colon = name.find(':'); colon != std::string_view::npos) {
        // An IPv6 address names a port only inside brackets.
        if (name.find(':', colon + 1) != std::string_view::npos) return false;
        portGiven = true;
        portText = name.substr(colon + 1);
        name = name.substr(0, colon);
    }
    // A missing port is accepted, but a colon with nothing behind it is not. The digit and length
    // tests come before std::stoi, which would throw on other text or on a number too big for an
    // int.
    if (portGiven && (portText.empty() || portText.size() > 5 ||
                      portText.find_first_not_of("0123456789") != std::string_view::npos ||
                      std::stoi(std::string(portText)) != port))
        return false;
    return sameAddress(name, local) || (loopback && sameText(name, "localhost"));
}

bool originIsOwn(std::string_view origin, bool present, std::string_view local, int port, bool loopback,
                 bool secure) {
    if (!present) return true;
    const std::string_view scheme = secure ? "https://" : "http://";
    // An origin that is the bare scheme, or the text "null", ends here. The size test also keeps
    // the substr below from being empty.
    if (origin.size() <= scheme.size() || !sameText(origin.substr(0, scheme.size()), scheme)) return false;
    return hostIsOwn(origin.substr(scheme.size()), local, port, loopback);
}

bool contentTypeIsJson(std::string_view contentType, bool present, bool bodyEmpty) {
    if (!present) return bodyEmpty;
    // Without a ';' find gives npos and the whole value is taken; "application/json;
    // charset=utf-8" is cut to "application/json".
    std::string_view type = contentType.substr(0, contentType.find(';'));
    while (!type.empty() && (type.back() == ' ' || type.back() == '\t')) type.remove_suffix(1);
    while (!type.empty() && (type.front() == ' ' || type.front() == '\t')) type.remove_prefix(1);
    return sameText(type, "application/json");
}
