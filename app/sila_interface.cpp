/*
 * Runs the SiLA 2 server through a function table from a shared library. The first successful load
 * keeps the table in a pointer that later starts reuse and that stopping leaves set, so a stop
 * followed by a start does not load again.
 */
#include "app/sila_interface.h"

#include <array>
#include <cstdio>

#include "platform/process/loadable_module.h"
#include "sila/sila_module.h"

namespace {

const DoselSilaModule* loaded = nullptr; // UI thread

void say(const char* text) { std::fprintf(stderr, "dosel: %s\n", text); }

} // namespace

bool startSilaInterface(const SilaCommandLine& options, const std::string& startDirectory, std::string& why,
                        std::string& listening) {
    if (loaded == nullptr) {
        void* entry = loadModuleEntry("libdosel-sila.so", doselSilaModuleEntry, why);
        if (entry == nullptr) return false;
        const auto* module = reinterpret_cast<const DoselSilaModule* (*)()>(entry)();
        // A mismatch leaves the pointer null, so the next start loads and checks again.
        if (module == nullptr || module->version != doselSilaModuleVersion) {
            why = "libdosel-sila.so is of another version of the program";
            return false;
        }
        loaded = module;
    }
    // The c_str pointers borrow from options and startDirectory and are good only as long as those
    // strings are.
    const DoselSilaStart start{options.listen.c_str(), startDirectory.c_str(), options.certificateFile.c_str(),
                               options.keyFile.c_str(), options.insecure, options.discovery, options.login,
                               options.tokenLifetimeS, say};
    std::array<char, 512> whyText{};
    std::array<char, 128> listeningText{};
    const bool started = loaded->start(&start, whyText.data(), whyText.size(), listeningText.data(), listeningText.size());
    why = whyText.data();
    listening = listeningText.data();
    return started;
}

void stopSilaInterface() {
    if (loaded != nullptr) loaded->stop();
}
