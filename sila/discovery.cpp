/*
 * Announces the server over DNS-SD and keeps the announcement up while the Avahi daemon comes and
 * goes. start creates a polling thread and a client; from then on the client's state changes drive
 * the work on that thread: publish when the daemon runs, withdraw while its host name is
 * unsettled, connect anew when it is lost. The announcement, the client and the entry group are
 * shared with that thread, so rename takes the poll's lock and stop ends the thread before freeing
 * anything.
 */
#include "sila/discovery.h"

#include <avahi-client/client.h>
#include <avahi-client/publish.h>
#include <avahi-common/error.h>
#include <avahi-common/strlst.h>
#include <avahi-common/thread-watch.h>

namespace sila {

namespace {

constexpr const char* serviceType = "_sila._tcp";

AvahiStringList* textRecord(const Announcement& what) {
    AvahiStringList* list = nullptr;
    list = avahi_string_list_add_pair(list, "version", what.version.c_str());
    list = avahi_string_list_add_pair(list, "server_name", what.serverName.c_str());
    list = avahi_string_list_add_pair(list, "description", what.description.c_str());
    std::size_t start = 0;
    // Each line of the PEM gets its own key: "A\nB\n" gives ca0=A and ca1=B, and the line end at
    // the very end adds no empty third one. An empty PEM gives no key at all.
    for (int i = 0; start < what.certificateAuthorityPem.size(); ++i) {
        std::size_t end = what.certificateAuthorityPem.find('\n', start);
        if (end == std::string::npos) end = what.certificateAuthorityPem.size();
        const std::string key = "ca" + std::to_string(i);
        const std::string line = what.certificateAuthorityPem.substr(start, end - start);
        list = avahi_string_list_add_pair(list, key.c_str(), line.c_str());
        start = end + 1;
    }
    // Avahi sends the list from its end.
    return avahi_string_list_reverse(list);
}

void onClient(AvahiClient* client, AvahiClientState state, void* self) {
    static_cast<Discovery*>(self)->clientChanged(client, state);
}

void onGroup(AvahiEntryGroup*, AvahiEntryGroupState state, void* self) {
    static_cast<Discovery*>(self)->groupChanged(state);
}

} // namespace

// The client is made before the thread starts, so nothing else touches these members yet. On
// failure stop undoes what was made, and start may be called again.
bool Discovery::start(const Announcement& announcement, std::function<void(const std::string&)> say) {
    what = announcement;
    report = std::move(say);
    poll = avahi_threaded_poll_new();
    if (poll == nullptr) return false;
    connect();
    if (client == nullptr || avahi_threaded_poll_start(poll) < 0) {
        stop();
        return false;
    }
    return true;
}

void Discovery::connect() {
    int error = 0;
    // NO_FAIL: without a daemon the client waits for one instead of failing.
    client = avahi_client_new(avahi_threaded_poll_get(poll), AVAHI_CLIENT_NO_FAIL,
                              onClient, this, &error);
}

void Discovery::clientChanged(AvahiClient* changed, int state) {
    switch (state) {
    case AVAHI_CLIENT_S_RUNNING:
        publish(changed);
        break;
    case AVAHI_CLIENT_S_COLLISION:
    case AVAHI_CLIENT_S_REGISTERING:
        // publish fills only an empty group, so without this reset the service would not be added
        // again once the daemon is running.
        if (group != nullptr) avahi_entry_group_reset(group);
        break;
    case AVAHI_CLIENT_CONNECTING:
        if (!saidNoDaemon && report)
            report("no Avahi daemon: the SiLA 2 server is not announced until one runs");
        saidNoDaemon = true;
        break;
    case AVAHI_CLIENT_FAILURE:
        // The daemon went away: start over, waiting for it to come back.
        if (avahi_client_errno(changed) == AVAHI_ERR_DISCONNECTED) {
            // Freeing the client frees its groups, so the pointer is only dropped. It must be null
            // before connect, whose new client may call back and publish before connect returns.
            group = nullptr;
            avahi_client_free(changed);
            client = nullptr;
            connect();
        }
        break;
    default: break;
    }
}

void Discovery::groupChanged(int state) {
    if (state == AVAHI_ENTRY_GROUP_COLLISION && report)
        report("another server announces the same server UUID: this one is not announced");
    if (state == AVAHI_ENTRY_GROUP_FAILURE && report)
        report("the SiLA 2 server could not be announced: " +
                          std::string(avahi_strerror(avahi_client_errno(client))));
}

void Discovery::publish(AvahiClient* running) {
    // Avahi may call back from within avahi_client_new, before connect has stored its result, and
    // groupChanged needs the client for its error text.
    client = running;
    if (group == nullptr) {
        group = avahi_entry_group_new(running, onGroup, this);
        if (group == nullptr) return;
    }
    // A group with entries is already announced, and adding the service again would fail.
    if (!avahi_entry_group_is_empty(group)) return;
    AvahiStringList* text = textRecord(what);
    // The null domain and host select the daemon's defaults. Avahi copies the text, so it can be
    // freed right after, and nothing is announced until the commit.
    int result = avahi_entry_group_add_service_strlst(group, AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC,
                                                           static_cast<AvahiPublishFlags>(0), what.serverUuid.c_str(),
                                                           serviceType, nullptr, nullptr, what.port, text);
    avahi_string_list_free(text);
    if (result >= 0) result = avahi_entry_group_commit(group);
    if (result < 0 && report) report("the SiLA 2 server could not be announced: " + std::string(avahi_strerror(result)));
}

// Does nothing before start, which brings its own name. If nothing is published at the moment, the
// new name is only stored and goes out with the next publish; otherwise the TXT record is updated
// in place, without withdrawing the service.
void Discovery::rename(const std::string& serverName) {
    if (poll == nullptr) return;
    avahi_threaded_poll_lock(poll);
    what.serverName = serverName;
    if (group != nullptr && !avahi_entry_group_is_empty(group)) {
        AvahiStringList* text = textRecord(what);
        avahi_entry_group_update_service_txt_strlst(group, AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC,
                                                    static_cast<AvahiPublishFlags>(0), what.serverUuid.c_str(),
                                                    serviceType, nullptr, text);
        avahi_string_list_free(text);
    }
    avahi_threaded_poll_unlock(poll);
}

// Stopping waits for Avahi's thread to end, so this must not be called from one of its callbacks.
// The null poll makes a second call harmless, as when the destructor follows an earlier stop.
void Discovery::stop() {
    if (poll == nullptr) return;
    avahi_threaded_poll_stop(poll);
    if (client != nullptr) avahi_client_free(client); // frees its groups too
    client = nullptr;
    group = nullptr;
    avahi_threaded_poll_free(poll);
    poll = nullptr;
}

} // namespace sila
