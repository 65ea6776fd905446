// One POST with a JSON body to the network interface on its own connection,
// closed after the answer: the status (0 when there was no HTTP answer) and
// the answer's body.
#pragma once

#include <arpa/inet.h>
#include <array>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <utility>

// Splits the address at its last colon into a dotted IPv4 host and a port, sends the request in a
// single write and gathers the reply until the other side closes. The request asks for that close,
// and without it the read loop would go on waiting. A failed connect, a short write or a reply
// without a complete HTTP/1.1 head gives status 0 and an empty body.
inline std::pair<int, std::string> postOnLoopback(const std::string& address, const char* path, const char* body) {
    const std::size_t colon = address.rfind(':');
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<std::uint16_t>(std::stoi(address.substr(colon + 1))));
    inet_pton(AF_INET, address.substr(0, colon).c_str(), &to.sin_addr);
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0 || connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0) {
        if (fd >= 0) close(fd);
        return {0, {}};
    }
    const std::string content(body);
    const std::string request = std::string("POST ") + path + " HTTP/1.1\r\nHost: " + address +
                                "\r\nContent-Type: application/json\r\nContent-Length: " +
                                std::to_string(content.size()) + "\r\nConnection: close\r\n\r\n" + content;
    std::string reply;
    if (write(fd, request.data(), request.size()) == static_cast<ssize_t>(request.size())) {
        std::array<char, 4096> chunk{};
        for (ssize_t got = 0; (got = read(fd, chunk.data(), chunk.size())) > 0;)
            reply.append(chunk.data(), static_cast<std::size_t>(got));
    }
    close(fd);
    const std::size_t bodyAt = reply.find("\r\n\r\n");
    if (!reply.starts_with("HTTP/1.1 ") || bodyAt == std::string::npos) return {0, {}};
    // "HTTP/1.1 " is nine characters long, so "HTTP/1.1 404 Not Found" gives 404; the body begins
    // after the four characters of the blank line.
    return {std::stoi(reply.substr(9, 3)), reply.substr(bodyAt + 4)};
}
