// Avahi's client library, loaded the first time a server is announced: a
// server on loopback or without discovery maps neither it nor the D-Bus,
// systemd and compression libraries it brings (about 1.1 MiB of every
// serving process).
#pragma once

#include <avahi-client/client.h>
#include <avahi-client/publish.h>
#include <avahi-common/error.h>
#include <avahi-common/strlst.h>
#include <avahi-common/thread-watch.h>
#include <string>

namespace sila {

struct AvahiLibrary {
    decltype(&avahi_threaded_poll_new) threadedPollNew = nullptr;
    decltype(&avahi_threaded_poll_get) threadedPollGet = nullptr;
    decltype(&avahi_threaded_poll_start) threadedPollStart = nullptr;
    decltype(&avahi_threaded_poll_stop) threadedPollStop = nullptr;
    decltype(&avahi_threaded_poll_lock) threadedPollLock = nullptr;
    decltype(&avahi_threaded_poll_unlock) threadedPollUnlock = nullptr;
    decltype(&avahi_threaded_poll_free) threadedPollFree = nullptr;
    decltype(&avahi_client_new) clientNew = nullptr;
    decltype(&avahi_client_errno) clientErrno = nullptr;
    decltype(&avahi_client_free) clientFree = nullptr;
    decltype(&avahi_entry_group_new) entryGroupNew = nullptr;
    decltype(&avahi_entry_group_is_empty) entryGroupIsEmpty = nullptr;
    decltype(&avahi_entry_group_add_service_strlst) entryGroupAddServiceStrlst = nullptr;
    decltype(&avahi_entry_group_update_service_txt_strlst) entryGroupUpdateServiceTxtStrlst = nullptr;
    decltype(&avahi_entry_group_commit) entryGroupCommit = nullptr;
    decltype(&avahi_entry_group_reset) entryGroupReset = nullptr;
    decltype(&avahi_string_list_add_pair) stringListAddPair = nullptr;
    decltype(&avahi_string_list_reverse) stringListReverse = nullptr;
    decltype(&avahi_string_list_free) stringListFree = nullptr;
    decltype(&avahi_strerror) strerror = nullptr;
};

// The library's functions, loaded once and kept for the process's life;
// nullptr, with `why` set, when it or one of them is missing.
[[nodiscard]] const AvahiLibrary* avahiLibrary(std::string& why);

} // namespace sila
