// The SiLA 2 server as the program's module libdosel-sila.so, loaded only
// when it is asked to serve (built as net/network_module.h tells).
#pragma once

#include <cstddef>

extern "C" {

struct DoselSilaStart {
    const char* listen;
    const char* startDirectory;
    const char* certificateFile; // "" for the self-signed one
    const char* keyFile;
    bool insecure;
    bool discovery;
    bool login;
    int tokenLifetimeS;
    void (*say)(const char* text); // any thread
};

struct DoselSilaModule {
    int version;
    // As startSilaServer; `why` or `listening` is written as a NUL-ended
    // text, cut to its size.
    bool (*start)(const DoselSilaStart* options, char* why, std::size_t whySize, char* listening,
                  std::size_t listeningSize);
    void (*stop)();
};

inline constexpr int doselSilaModuleVersion = 2;
inline constexpr const char* doselSilaModuleEntry = "dosel_sila_module";

const DoselSilaModule* dosel_sila_module();
}
