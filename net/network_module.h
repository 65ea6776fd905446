// The network interface as a module of its own (libdosel-network.so) that the
// program loads with dlopen only when it is asked to listen, so that a
// program started without --listen maps no HTTP, TLS or compression library
// and starts as fast and as small as before the interface came.
//
// How it works, for a server of another kind that wants the same:
// - its sources build into a CMake MODULE library linked to its own libraries
//   only, never to dosel_core: the program exports its symbols
//   (ENABLE_EXPORTS and the whole of dosel_core), and the module uses the
//   program's one copy of every function and global;
// - it has one extern "C" entry point, found by name with dlsym, that returns
//   a table of plain functions with the version it was built for;
// - platform/process/loadable_module.h finds the file beside the program (the build tree)
//   or in the installed module folder (lib/<multiarch>/dosel), loads it at its first use
//   and never unloads it.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "record/run_event.h"

extern "C" {

struct DoselNetworkModule {
    int version;
    // As startApiServer, the operator's certificate and key files empty when
    // none; `why` or `listening` is written as a NUL-ended text, cut to its
    // size.
    bool (*start)(const char* listen, const char* startDirectory, const char* certificateFile, const char* keyFile,
                  char* why, std::size_t whySize, char* listening, std::size_t listeningSize);
    void (*stop)();
    // The run recorder's listener (api_events::publishRunEvent).
    void (*publishRunEvent)(const RunEvent& event, const std::vector<std::string>& cells);
};

inline constexpr int doselNetworkModuleVersion = 2;
inline constexpr const char* doselNetworkModuleEntry = "dosel_network_module";

const DoselNetworkModule* dosel_network_module();
}
