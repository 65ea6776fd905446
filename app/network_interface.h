// The program's network interface, from the module that brings it (see
// net/network_module.h): loaded on the first start, so a program that never
// listens maps none of its libraries.
#pragma once

#include <string>
#include <vector>

#include "record/run_event.h"

// Loads the module if need be and starts listening, off loopback with the
// operator's certificate and key when given; false with `why` set when the
// module cannot be had or the interface cannot start.
[[nodiscard]] bool startNetworkInterface(const std::string& listen, const std::string& startDirectory,
                                         const std::string& certificateFile, const std::string& keyFile,
                                         std::string& why, std::string& listening);
// Stops it, when it was started.
void stopNetworkInterface();
// The run recorder's listener: hands the event to the interface once it is
// loaded, else drops it (nobody can listen).
void publishRunEventToNetwork(const RunEvent& event, const std::vector<std::string>& cells);
