// DNS-SD through the Avahi daemon: the service instance <ServerUUID>._sila._tcp
// with TXT version, server_name, description and, for a self-signed
// certificate, its PEM one line per key ca0, ca1, ... Without a daemon it says
// so once and tries again whenever the daemon appears.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

struct AvahiThreadedPoll;
struct AvahiClient;
struct AvahiEntryGroup;

namespace sila {

struct AvahiLibrary;

struct Announcement {
    std::string serverUuid;
    std::string serverName;
    std::string description;
    std::string version;
    std::string certificateAuthorityPem; // empty: none is announced
    std::uint16_t port = 0;
};

class Discovery {
public:
    Discovery() = default;
    Discovery(const Discovery&) = delete;
    Discovery& operator=(const Discovery&) = delete;
    ~Discovery() { stop(); }

    // `say` hears, on Avahi's thread, what an operator should know.
    bool start(const Announcement& announcement, std::function<void(const std::string&)> say);
    void rename(const std::string& serverName);
    void stop();

    // Avahi's callbacks, on its thread.
    void clientChanged(AvahiClient* client, int state);
    void groupChanged(int state);

private:
    void connect();
    void publish(AvahiClient* client);

    const AvahiLibrary* avahi = nullptr; // loaded by start()
    Announcement what;
    std::function<void(const std::string&)> report;
    AvahiThreadedPoll* poll = nullptr;
    AvahiClient* client = nullptr;
    AvahiEntryGroup* group = nullptr;
    bool saidNoDaemon = false;
};

} // namespace sila
