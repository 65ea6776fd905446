/*
 * Wraps startSilaServer and stopSilaServer in a table of plain C types, reached through one
 * exported function, so that no std::string or std::function crosses the module's boundary.
 */
#include "sila/sila_module.h"

#include <cstdio>
#include <string>

#include "sila/sila_server.h"

namespace {

bool start(const DoselSilaStart* given, char* why, std::size_t whySize, char* listening, std::size_t listeningSize) {
    SilaServerOptions options;
    // None of the four texts may be null: each is copied into a std::string.
    options.listen = given->listen;
    options.startDirectory = given->startDirectory;
    options.certificateFile = given->certificateFile;
    options.keyFile = given->keyFile;
    options.insecure = given->insecure;
    options.discovery = given->discovery;
    options.login = given->login;
    options.tokenLifetimeS = given->tokenLifetimeS;
    // A null `say` leaves options.say empty; otherwise only the function pointer is captured, not
    // `given`.
    if (void (*const say)(const char*) = given->say) options.say = [say](const std::string& text) { say(text.c_str()); };
    std::string whyText;
    std::string listeningText;
    const bool started = startSilaServer(options, whyText, listeningText);
    std::snprintf(why, whySize, "%s", whyText.c_str());
    std::snprintf(listening, listeningSize, "%s", listeningText.c_str());
    return started;
}

constexpr DoselSilaModule module{doselSilaModuleVersion, start, stopSilaServer};

} // namespace

extern "C" [[gnu::visibility("default")]] const DoselSilaModule* dosel_sila_module() { return &module; }
