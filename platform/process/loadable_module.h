// Parts of the program that bring libraries of their own (the network
// interface) are modules loaded at run time, only when asked for: see
// net/network_module.h for how one is built.
#pragma once

#include <string>

// Loads the module file `fileName` (libdosel-network.so) from beside the
// program (the build tree), else from the installed module folder
// (lib/<multiarch>/dosel beside bin); nothing else is searched. Returns its entry point
// `entry`, or null with `why` set. A module stays loaded until the end.
[[nodiscard]] void* loadModuleEntry(const char* fileName, const char* entry, std::string& why);
