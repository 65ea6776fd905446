/*
 * Passes start, stop and run events on to a network module that comes from a shared library,
 * loaded when a start first needs it. The module hands over a table of functions, and the pointer
 * to that table is the state the three entry points share. Stopping and publishing never load
 * anything: until a start has stored the pointer they return at once.
 */
#include "app/network_interface.h"

#include <array>
#include <atomic>

#include "net/network_module.h"
#include "platform/process/loadable_module.h"

namespace {

// Set once by the UI thread, read by the recorder's thread.
std::atomic<const DoselNetworkModule*> loaded{nullptr};

const DoselNetworkModule* networkModule(std::string& why) {
    if (const DoselNetworkModule* module = loaded.load()) return module;
    void* entry = loadModuleEntry("libdosel-network.so", doselNetworkModuleEntry, why);
    if (entry == nullptr) return nullptr;
    const auto* module = reinterpret_cast<const DoselNetworkModule* (*)()>(entry)();
    // Checked before the pointer is stored, so the recorder's thread never calls a refused module
    // and the next start tries the load again.
    if (module == nullptr || module->version != doselNetworkModuleVersion) {
        why = "libdosel-network.so is of another version of the program";
        return nullptr;
    }
    loaded.store(module);
    return module;
}

} // namespace

bool startNetworkInterface(const std::string& listen, const std::string& startDirectory,
                           const std::string& certificateFile, const std::string& keyFile, std::string& why,
                           std::string& listening) {
    const DoselNetworkModule* module = networkModule(why);
    if (module == nullptr) return false;
    // Zero-filled, so both read as empty strings if the module writes nothing.
    std::array<char, 512> whyText{};
    std::array<char, 128> listeningText{};
    const bool started = module->start(listen.c_str(), startDirectory.c_str(), certificateFile.c_str(),
                                       keyFile.c_str(), whyText.data(), whyText.size(), listeningText.data(),
                                       listeningText.size());
    why = whyText.data();
    listening = listeningText.data();
    return started;
}

void stopNetworkInterface() {
    if (const DoselNetworkModule* module = loaded.load()) module->stop();
}

void publishRunEventToNetwork(const RunEvent& event, const std::vector<std::string>& cells) {
    if (const DoselNetworkModule* module = loaded.load()) module->publishRunEvent(event, cells);
}
