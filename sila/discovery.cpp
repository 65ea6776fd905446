/*
 * Announces the server over DNS-SD by driving an Avahi client on a threaded poll. start() makes
 * the client, and its state changes then do the work: running leads to publish(), which fills and
 * commits one entry group, a collision or re-registration empties that group, and a lost daemon
 * leads to a new client. Once the poll thread runs it shares the client, the group and the
 * announcement, so rename() takes the poll lock and stop() ends the thread before freeing
 * anything.
 */
#include "sila/discovery.h"

#include "sila/avahi_library.h"

namespace sila {

namespace {

constexpr const char* serviceType = "_sila._tcp";

// The caller owns the returned list and frees it, as publish() and rename() do.
AvahiStringList* textRecord(const AvahiLibrary& avahi, const Announcement& what) {
    AvahiStringList* list = nullptr;
    list = avahi.stringListAddPair(list, "version", what.version.c_str());
    list = avahi.stringListAddPair(list, "server_name", what.serverName.c_str());
    list = avahi.stringListAddPair(list, "description", what.description.c_str());
    std::size_t start = 0;
    // A PEM of two lines, A and B, gives ca0=A and ca1=B. A closing line break adds no empty key,
    // since start then equals the size; without one, end falls back to the size and the loop ends
    // too.
    for (int i = 0; start < what.certificateAuthorityPem.size(); ++i) {
        std::size_t end = what.certificateAuthorityPem.find('\n', start);
        if (end == std::string::npos) end = what.certificateAuthorityPem.size();
        const std::string key = "ca" + std::to_string(i);
        const std::string line = what.certificateAuthorityPem.substr(start, end - start);
        list = avahi.stringListAddPair(list, key.c_str(), line.c_str());
        start = end + 1;
    }
    // Avahi sends the list from its end.
    return avahi.stringListReverse(list);
}

void onClient(AvahiClient* client, AvahiClientState state, void* self) {
    static_cast<Discovery*>(self)->clientChanged(client, state);
}

void onGroup(AvahiEntryGroup*, AvahiEntryGroupState state, void* self) {
    static_cast<Discovery*>(self)->groupChanged(state);
}

} // namespace

bool Discovery::start(const Announcement& announcement, std::function<void(const std::string&)> say) {
    what = announcement;
    report = std::move(say);
    std::string why;
    avahi = avahiLibrary(why);
    if (avahi == nullptr) {
        if (report) report("Avahi's client library could not be loaded: " + why);
        return false;
    }
    poll = avahi->threadedPollNew();
    if (poll == nullptr) return false;
    // The poll thread does not run yet, so no lock is needed, though Avahi may already call
    // onClient from inside clientNew, on this thread.
    connect();
    if (client == nullptr || avahi->threadedPollStart(poll) < 0) {
        stop();
        return false;
    }
    return true;
}

void Discovery::connect() {
    int error = 0;
    // NO_FAIL: without a daemon the client waits for one instead of failing.
    client = avahi->clientNew(avahi->threadedPollGet(poll), AVAHI_CLIENT_NO_FAIL,
                              onClient, this, &error);
}

void Discovery::clientChanged(AvahiClient* changed, int state) {
    switch (state) {
    case AVAHI_CLIENT_S_RUNNING:
        publish(changed);
        break;
    case AVAHI_CLIENT_S_COLLISION:
    case AVAHI_CLIENT_S_REGISTERING:
        // An empty group is what publish() looks for, so the service is added again on the next
        // running state.
        if (group != nullptr) avahi->entryGroupReset(group);
        break;
    case AVAHI_CLIENT_CONNECTING:
        if (!saidNoDaemon && report)
            report("no Avahi daemon: the SiLA 2 server is not announced until one runs");
        saidNoDaemon = true;
        break;
    case AVAHI_CLIENT_FAILURE:
        // The daemon went away: start over, waiting for it to come back.
        if (avahi->clientErrno(changed) == AVAHI_ERR_DISCONNECTED) {
            // Freeing the client frees its groups too; a group pointer kept here would make
            // publish() use a dead group with the new client.
            group = nullptr;
            avahi->clientFree(changed);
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
                          std::string(avahi->strerror(avahi->clientErrno(client))));
}

void Discovery::publish(AvahiClient* running) {
    // This may run inside clientNew, before connect() has stored its result, and groupChanged()
    // needs the client for its error text.
    client = running;
    if (group == nullptr) {
        group = avahi->entryGroupNew(running, onGroup, this);
        if (group == nullptr) return;
    }
    // A filled group already carries the service, so a repeated running state adds nothing.
    if (!avahi->entryGroupIsEmpty(group)) return;
    AvahiStringList* text = textRecord(*avahi, what);
    int result = avahi->entryGroupAddServiceStrlst(group, AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC,
                                                           static_cast<AvahiPublishFlags>(0), what.serverUuid.c_str(),
                                                           serviceType, nullptr, nullptr, what.port, text);
    avahi->stringListFree(text);
    if (result >= 0) result = avahi->entryGroupCommit(group);
    if (result < 0 && report) report("the SiLA 2 server could not be announced: " + std::string(avahi->strerror(result)));
}

void Discovery::rename(const std::string& serverName) {
    if (poll == nullptr) return;
    avahi->threadedPollLock(poll);
    // Stored under the poll lock because publish() reads it on Avahi's thread. With no filled
    // group the new name just waits here for the next publish().
    what.serverName = serverName;
    if (group != nullptr && !avahi->entryGroupIsEmpty(group)) {
        AvahiStringList* text = textRecord(*avahi, what);
        avahi->entryGroupUpdateServiceTxtStrlst(group, AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC,
                                                    static_cast<AvahiPublishFlags>(0), what.serverUuid.c_str(),
                                                    serviceType, nullptr, text);
        avahi->stringListFree(text);
    }
    avahi->threadedPollUnlock(poll);
}

void Discovery::stop() {
    if (poll == nullptr) return;
    // The thread is stopped first so that no callback meets a freed client; the client goes before
    // the poll it was made on.
    avahi->threadedPollStop(poll);
    if (client != nullptr) avahi->clientFree(client); // frees its groups too
    client = nullptr;
    group = nullptr;
    avahi->threadedPollFree(poll);
    poll = nullptr;
}

} // namespace sila
