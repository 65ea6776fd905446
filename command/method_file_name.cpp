/*
 * Puts the method's path and title into the shared core state.
 */
#include "command/method_file_name.h"

#include "core/core.h"
#include "method/method_file.h"

namespace cmd {

bool takeMethodFile(std::string_view path, std::string_view title) {
    // An equal length is refused too: the last byte stays the terminator.
    if (path.size() >= core.methodFilePath.size()) return false;
    core.methodFilePath.fill('\0');
    path.copy(core.methodFilePath.data(), path.size());
    methodFileTitleFor(title, core.methodFileTitle);
    return true;
}

} // namespace cmd
