#include "app/command_line.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <unistd.h>

#include "app/main_window.h"
#include "app/port_commands.h"
#include "app/start_directory.h"
#include "app/version.h"
#include "platform/port/bounded_text.h"

namespace {

constexpr const char* usageText =
    "Usage: dosel [--dir DIR | --user-dir]\n"
    "       dosel [--dir DIR | --user-dir] --list-ports\n"
    "       dosel [--dir DIR | --user-dir] --link-port COMn DEVICE\n"
    "       dosel [--dir DIR | --user-dir] --listen ADDR:PORT\n"
    "Sets up, tests and runs a lab pump and selection valve on serial ports.\n"
    "\n"
    "  --dir DIR          use DIR as the start directory (default: the current one)\n"
    "  --user-dir         use $XDG_DATA_HOME/dosel, made on the first start\n"
    "                     (the desktop menu starts the program this way)\n"
    "  --list-ports       print the serial ports, their devices and whether\n"
    "                     you may open them, then exit\n"
    "  --link-port COMn DEVICE\n"
    "                     make ports/COMn in the start directory a link to DEVICE\n"
    "  --listen ADDR:PORT also serve the network interface (see the manual); any\n"
    "                     address but loopback needs the token of api-token\n"
    "  -h, --help         print this text and exit\n"
    "  --version          print the version and exit\n"
    "\n"
    "The start directory holds setup.txt, ports/ and help/pxhelp.pdf. See dosel(1).\n";

enum class Command { Run, ListPorts, LinkPort };

int wrongUse(const char* what, const char* argument) {
    std::fprintf(stderr, "dosel: %s%s\nTry 'dosel --help'.\n", what, argument);
    return 2;
}

} // namespace

std::string listenAddress;

std::optional<int> runCommandLine(int argc, char** argv) {
    const char* directory = nullptr;
    bool userDirectory = false;
    Command command = Command::Run;
    const char* linkName = nullptr;
    const char* linkTarget = nullptr;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if (arg == "--help" || arg == "-h") {
            std::fputs(usageText, stdout);
            return 0;
        }
        if (arg == "--version") {
            std::printf("dosel %s (%s)\n", doselVersion, mainWindowTitle);
            return 0;
        }
        if (arg == "--dir") {
            if (!hasValue) return wrongUse("--dir needs a directory", "");
            directory = argv[++i];
        } else if (arg == "--user-dir") {
            userDirectory = true;
        } else if (arg == "--listen") {
            if (!hasValue) return wrongUse("--listen needs ADDR:PORT", "");
            listenAddress = argv[++i];
        } else if (arg == "--list-ports") {
            command = Command::ListPorts;
        } else if (arg == "--link-port") {
            if (i + 2 >= argc) return wrongUse("--link-port needs COMn and a device", "");
            command = Command::LinkPort;
            linkName = argv[++i];
            linkTarget = argv[++i];
        } else if (arg.starts_with("--")) {
            return wrongUse("unknown option ", argv[i]);
        }
    }
    if (directory != nullptr && userDirectory) return wrongUse("--dir and --user-dir exclude each other", "");

    // A relative device is meant from where the command was given.
    std::array<char, 4096> absoluteTarget{};
    if (linkTarget != nullptr && linkTarget[0] != '/') {
        std::array<char, 4096> here{};
        if (getcwd(here.data(), here.size()) != nullptr)
            port::formatText(absoluteTarget, "%s/%s", here.data(), linkTarget);
        linkTarget = absoluteTarget.data();
    }

    std::array<char, startDirectorySize> userPath{};
    if (userDirectory) {
        if (!userStartDirectory(userPath)) {
            std::fputs("dosel: no per-user directory: neither XDG_DATA_HOME nor HOME is set\n", stderr);
            return 1;
        }
        directory = userPath.data();
    }
    if (directory != nullptr && !enterStartDirectory(directory, userDirectory)) {
        std::fprintf(stderr, "dosel: cannot use the start directory %s: %s\n", directory, std::strerror(errno));
        return 1;
    }
    switch (command) {
    case Command::ListPorts: return listPorts(stdout);
    case Command::LinkPort: return linkPort(linkName, linkTarget, stdout, stderr);
    case Command::Run: return std::nullopt;
    }
    return std::nullopt;
}
