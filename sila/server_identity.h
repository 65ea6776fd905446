// Who the server is: its UUID, made once, and the name an operator or a
// client gave it, both kept in the start directory's sila-server.txt.
#pragma once

#include <mutex>
#include <string>

namespace sila {

inline constexpr const char* serverFileName = "sila-server.txt";
inline constexpr const char* defaultServerName = "DOSEL";

// A version 4 UUID from the system's random source, in lower case.
[[nodiscard]] std::string randomUuid();

class ServerIdentity {
public:
    // Reads the file of `directory`, or makes it with a new UUID. False with
    // `why` when it can be neither read nor made.
    bool load(const std::string& directory, std::string& why);
    [[nodiscard]] std::string uuid() const;
    [[nodiscard]] std::string name() const;
    // Keeps the new name; false with `why` when the file cannot be written
    // (the name in use stays the old one).
    bool rename(const std::string& name, std::string& why);

private:
    bool save(const std::string& uuid, const std::string& name, std::string& why);

    mutable std::mutex lock;
    std::string path;
    std::string serverUuid;
    std::string serverName;
};

} // namespace sila
