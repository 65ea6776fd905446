// What keeps a web page from using the interface. A browser sends a
// cross-site POST of a form or of text/plain without asking first, and a page
// whose name was made to point at this address (DNS rebinding) sends its own
// name as Host: so a request must name the interface's own address, come from
// its own origin or none, and a POST with a body must say it is JSON, which a
// page cannot send across sites without the browser asking first.
#pragma once

#include <string_view>

// The Host header names the address the client connected to (`local`, port
// `port`), with or without the port, or "localhost" on a loopback listener.
[[nodiscard]] bool hostIsOwn(std::string_view host, std::string_view local, int port, bool loopback);

// The Origin header is missing, or is http:// (https:// for a `secure`
// listener) and an own host.
[[nodiscard]] bool originIsOwn(std::string_view origin, bool present, std::string_view local, int port,
                               bool loopback, bool secure = false);

// The Content-Type is application/json (parameters and case aside); a POST
// without a body may leave it out.
[[nodiscard]] bool contentTypeIsJson(std::string_view contentType, bool present, bool bodyEmpty);
