/*
 * Loads a shared module and returns the address of one named symbol in it. The folders searched
 * follow from the running program's own file, not from the current directory. The first folder
 * that has the file settles the result: a failure there is reported and the other folder is not
 * tried.
 */
#include "platform/process/loadable_module.h"

#include <array>
#include <dlfcn.h>
#include <unistd.h>

#ifndef DOSEL_MODULE_DIR_FROM_BIN
#define DOSEL_MODULE_DIR_FROM_BIN "../lib/dosel"
#endif

namespace {

std::string programDirectory() {
    std::array<char, 4096> path{};
    const ssize_t length = readlink("/proc/self/exe", path.data(), path.size() - 1);
    if (length <= 0) return {};
    // readlink adds no terminating zero, so the length sets the end of the text.
    const std::string program(path.data(), static_cast<std::size_t>(length));
    return program.substr(0, program.rfind('/'));
}

} // namespace

void* loadModuleEntry(const char* fileName, const char* entry, std::string& why) {
    const std::string directory = programDirectory();
    if (directory.empty()) {
        why = "the program's own folder is unknown";
        return nullptr;
    }
    why.clear();
    for (const std::string& folder : {directory, directory + "/" DOSEL_MODULE_DIR_FROM_BIN}) {
        const std::string path = folder + "/" + fileName;
        if (access(path.c_str(), F_OK) != 0) continue;
        // Every symbol resolved now: a module that does not fit the program
        // is refused here, not at its first call.
        void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (module == nullptr) {
            const char* error = dlerror();
            why = error != nullptr ? error : path + ": cannot be loaded";
            return nullptr;
        }
        if (void* found = dlsym(module, entry)) return found;
        why = path + ": no " + entry;
        // Only a module without the entry is unloaded; on success the handle stays open, which
        // keeps the returned address valid.
        dlclose(module);
        return nullptr;
    }
    why = std::string(fileName) + " is neither beside the program nor in " + directory + "/" DOSEL_MODULE_DIR_FROM_BIN;
    return nullptr;
}
