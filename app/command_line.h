// The command line of dosel: where it starts and the commands that print or
// change something and end without opening a window.
#pragma once

#include <optional>
#include <string>

#include "app/sila_interface.h"

// What the command line chose for the program's window to serve.
struct ProgramOptions {
    // The ADDR:PORT of --listen; empty without.
    std::string listenAddress;
    // --sila and its companions.
    SilaCommandLine silaCommandLine;
};
extern ProgramOptions programOptions;

// Handles --help, --version, --dir, --user-dir, --listen, --list-ports and --link-port
// (printing to stdout, errors to stderr). Arguments with one dash are Qt's
// and left alone. An exit code when the program is to end now; nothing when
// it is to open its window, in the start directory made current here.
std::optional<int> runCommandLine(int argc, char** argv);
