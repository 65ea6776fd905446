/*
 * Puts the server's functions behind a table of plain function pointers that one C entry point
 * hands out. The start wrapper turns C strings into the server's types and copies its texts back
 * into the caller's buffers.
 */
#include "net/network_module.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "net/api_events.h"
#include "net/api_server.h"

namespace {

// With size 4, "hello" becomes "hel" and the NUL, while "abc" fits whole.
void copyCut(const std::string& text, char* out, std::size_t size) {
    if (out == nullptr || size == 0) return;
    const std::size_t n = text.size() < size ? text.size() : size - 1;
    std::memcpy(out, text.data(), n);
    out[n] = '\0';
}

bool start(const char* listen, const char* startDirectory, const char* certificateFile, const char* keyFile, char* why,
           std::size_t whySize, char* listening, std::size_t listeningSize) {
    std::string whyText;
    std::string listeningText;
    const bool started = startApiServer(listen, startDirectory, whyText, listeningText,
                                        {certificateFile, keyFile, [](const std::string& text) {
                                             std::fprintf(stderr, "dosel: %s\n", text.c_str());
                                         }});
    // Copied on success and failure alike, so both buffers end up NUL-ended.
    copyCut(whyText, why, whySize);
    copyCut(listeningText, listening, listeningSize);
    return started;
}

// The order must match the fields of DoselNetworkModule.
constexpr DoselNetworkModule module{doselNetworkModuleVersion, start, stopApiServer, api_events::publishRunEvent};

} // namespace

extern "C" [[gnu::visibility("default")]] const DoselNetworkModule* dosel_network_module() { return &module; }
