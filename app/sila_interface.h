// The program's SiLA 2 server, from the module that brings it
// (sila/sila_module.h): loaded on the first start, so a program that does not
// serve SiLA 2 maps no gRPC, protobuf or Avahi library.
#pragma once

#include <string>

struct SilaCommandLine {
    std::string listen; // empty: setup.txt's sila_listen=, else none
    std::string certificateFile;
    std::string keyFile;
    bool insecure = false;
    bool discovery = true;
    bool login = false; // a login asked for on loopback too
    int tokenLifetimeS = 3600;
};

// Loads the module if need be and starts the server; false with `why` set
// when the module cannot be had or the server cannot start.
[[nodiscard]] bool startSilaInterface(const SilaCommandLine& options, const std::string& startDirectory,
                                      std::string& why, std::string& listening);
// Stops it, when it was started.
void stopSilaInterface();
