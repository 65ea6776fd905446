/*
 * Loads the Avahi client library while the program runs and collects its functions in a table of
 * pointers, so the program does not need the library in order to start. The first call of
 * avahiLibrary runs load, which opens the library and looks up each function by name through find.
 * The outcome is kept for the life of the process: callers get the same table each time, or null
 * and the reason.
 */
#include "sila/avahi_library.h"

#include <dlfcn.h>

namespace sila {

namespace {

// The client library's soname; its dependency libavahi-common comes with it
// and dlsym on the handle finds the symbols of both.
constexpr const char* clientLibrary = "libavahi-client.so.3";

// The table may be only partly filled when why holds a text, so it is handed out only when why is
// empty.
struct Loaded {
    AvahiLibrary functions;
    std::string why; // empty: every function was found
};

// The cast takes its type from the field and nothing checks it against the library, so each name
// must be paired with the field of the same signature.
template <class Function>
bool find(void* handle, const char* name, Function& function, std::string& why) {
    function = reinterpret_cast<Function>(dlsym(handle, name));
    // Written on failure only: an empty why is what marks a complete table.
    if (function == nullptr) why = std::string(clientLibrary) + " has no " + name;
    return function != nullptr;
}

Loaded load() {
    Loaded loaded;
    // Never closed: its threads and callbacks may outlive any one server.
    void* handle = dlopen(clientLibrary, RTLD_NOW | RTLD_LOCAL);
    // RTLD_NOW makes unresolved symbols fail here and not at a later call. dlerror clears its text
    // when read, so it is called once; the library's name stands in when there is none, to keep
    // why from being empty.
    if (handle == nullptr) {
        const char* error = dlerror();
        loaded.why = error != nullptr ? error : clientLibrary;
        return loaded;
    }
    AvahiLibrary& f = loaded.functions;
    // The && chain stops at the first function not found, so why names that one and the rest are
    // not looked up.
    std::string& why = loaded.why;
    (void)(find(handle, "avahi_threaded_poll_new", f.threadedPollNew, why) &&
           find(handle, "avahi_threaded_poll_get", f.threadedPollGet, why) &&
           find(handle, "avahi_threaded_poll_start", f.threadedPollStart, why) &&
           find(handle, "avahi_threaded_poll_stop", f.threadedPollStop, why) &&
           find(handle, "avahi_threaded_poll_lock", f.threadedPollLock, why) &&
           find(handle, "avahi_threaded_poll_unlock", f.threadedPollUnlock, why) &&
           find(handle, "avahi_threaded_poll_free", f.threadedPollFree, why) &&
           find(handle, "avahi_client_new", f.clientNew, why) &&
           find(handle, "avahi_client_errno", f.clientErrno, why) &&
           find(handle, "avahi_client_free", f.clientFree, why) &&
           find(handle, "avahi_entry_group_new", f.entryGroupNew, why) &&
           find(handle, "avahi_entry_group_is_empty", f.entryGroupIsEmpty, why) &&
           find(handle, "avahi_entry_group_add_service_strlst", f.entryGroupAddServiceStrlst, why) &&
           find(handle, "avahi_entry_group_update_service_txt_strlst", f.entryGroupUpdateServiceTxtStrlst, why) &&
           find(handle, "avahi_entry_group_commit", f.entryGroupCommit, why) &&
           find(handle, "avahi_entry_group_reset", f.entryGroupReset, why) &&
           find(handle, "avahi_string_list_add_pair", f.stringListAddPair, why) &&
           find(handle, "avahi_string_list_reverse", f.stringListReverse, why) &&
           find(handle, "avahi_string_list_free", f.stringListFree, why) &&
           find(handle, "avahi_strerror", f.strerror, why));
    return loaded;
}

} // namespace

const AvahiLibrary* avahiLibrary(std::string& why) {
    // Initialised once, even when several threads call at the same time. A failure is kept too: a
    // library installed later is found only after a restart.
    static const Loaded loaded = load();
    why = loaded.why;
    return loaded.why.empty() ? &loaded.functions : nullptr;
}

} // namespace sila
