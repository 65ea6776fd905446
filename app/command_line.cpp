/*
 * Options are read in one pass into local choices and programOptions, and nothing is acted on
 * until the whole line is accepted, apart from --help and --version, which end the pass. Relative
 * paths are then made absolute against the directory the command was given in, which has to happen
 * before enterStartDirectory changes it. Last, the chosen command runs in the start directory and
 * gives an exit code, or an empty result lets main go on to open the window.
 */
#include "app/command_line.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <unistd.h>

#include "app/command_options.h"
#include "app/installed_manual.h"
#include "app/main_window.h"
#include "app/port_commands.h"
#include "platform/port/bounded_text.h"
#include "platform/process/start_directory.h"
#include "platform/process/version.h"

namespace {

// Independent of optionTable: a new option needs its line here as well as its row there.
constexpr const char* usageText =
    "Usage: dosel [--dir DIR | --user-dir]\n"
    "       dosel [--dir DIR | --user-dir] --list-ports\n"
    "       dosel [--dir DIR | --user-dir] --link-port COMn DEVICE\n"
    "       dosel [--dir DIR | --user-dir] --listen ADDR:PORT\n"
    "       dosel [--dir DIR | --user-dir] --sila ADDR:PORT\n"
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
    "  --sila ADDR:PORT   also serve SiLA 2 (gRPC with TLS, see the manual)\n"
    "  --sila-certificate FILE, --sila-key FILE\n"
    "                     its certificate and key, and those of HTTPS off\n"
    "                     loopback; by default a self-signed one is made and\n"
    "                     kept in the start directory\n"
    "  --sila-insecure    SiLA 2 without TLS, for development only\n"
    "  --sila-no-discovery  SiLA 2 not announced by DNS-SD\n"
    "  --sila-login       SiLA 2 asks for a login on loopback too (any other\n"
    "                     address always does); users: dosel-run --add-user\n"
    "  -h, --help         print this text and exit\n"
    "  --version          print the version and exit\n"
    "\n"
    "The start directory holds setup.txt, ports/ and help/pxhelp.pdf. See dosel(1).\n";

// Run is the default and leads to the window; the other two do their work in the start directory
// and end the program.
enum class Command { Run, ListPorts, LinkPort };

// In the order of optionTable.
enum Option : std::size_t {
    // Each value is the row number that readCommandOptions hands to take, so a row added in the
    // middle of the table needs its name at the same place here. For example, link-port is row 6
    // and optLinkPort is 6.
    optHelp, optVersion, optDir, optUserDir, optListen, optListPorts, optLinkPort,
    optSila, optSilaCertificate, optSilaKey, optSilaInsecure, optSilaNoDiscovery, optSilaLogin
};
// The third column says how many values take finds in its array, and the text beside it is what a
// missing one prints; it is empty for options that take none.
constexpr CommandOption optionTable[] = {
    {"help", 'h', 0, ""},
    {"version", 0, 0, ""},
    {"dir", 0, 1, "--dir needs a directory"},
    {"user-dir", 0, 0, ""},
    {"listen", 0, 1, "--listen needs ADDR:PORT"},
    {"list-ports", 0, 0, ""},
    {"link-port", 0, 2, "--link-port needs COMn and a device"},
    {"sila", 0, 1, "--sila needs ADDR:PORT"},
    {"sila-certificate", 0, 1, "--sila-certificate needs a file"},
    {"sila-key", 0, 1, "--sila-key needs a file"},
    {"sila-insecure", 0, 0, ""},
    {"sila-no-discovery", 0, 0, ""},
    {"sila-login", 0, 0, ""},
};

int wrongUse(const char* what, const char* argument) { return wrongCommandUse("dosel", what, argument); }

} // namespace

// Filled while the line is read and used by main once the main window exists. An empty listen
// address, of either interface, makes main fall back to the one from the settings.
ProgramOptions programOptions;

std::optional<int> runCommandLine(int argc, char** argv) {
    const char* directory = nullptr;
    bool userDirectory = false;
    Command command = Command::Run;
    // --link-port sets both, so neither is null when command is LinkPort.
    const char* linkName = nullptr;
    const char* linkTarget = nullptr;
    // An exit code from here ends the reading at once, so --help prints and ends even if --dir and
    // --user-dir were both given before it. Repeated choices overwrite: with --list-ports followed
    // by --link-port, the link is what runs.
    const auto take = [&](std::size_t option, const OptionValues& values) -> std::optional<int> {
        switch (option) {
        case optHelp: std::fputs(usageText, stdout); return 0;
        case optVersion: std::printf("dosel %s (%s)\n", doselVersion, mainWindowTitle); return 0;
        case optDir: directory = values[0]; break;
        case optUserDir: userDirectory = true; break;
        case optListen: programOptions.listenAddress = values[0]; break;
        case optSila: programOptions.silaCommandLine.listen = values[0]; break;
        case optSilaCertificate: programOptions.silaCommandLine.certificateFile = values[0]; break;
        case optSilaKey: programOptions.silaCommandLine.keyFile = values[0]; break;
        case optSilaInsecure: programOptions.silaCommandLine.insecure = true; break;
        case optSilaNoDiscovery: programOptions.silaCommandLine.discovery = false; break;
        case optSilaLogin: programOptions.silaCommandLine.login = true; break;
        case optListPorts: command = Command::ListPorts; break;
        case optLinkPort:
            command = Command::LinkPort;
            linkName = values[0];
            linkTarget = values[1];
            break;
        default: break;
        }
        return std::nullopt;
    };
    // Other arguments are Qt's business, or nobody's.
    const auto positional = [](const char*) -> std::optional<int> { return std::nullopt; };
    // Holds 0 after --help or --version and 2 after a wrong use. The true leaves arguments such as
    // -platform for QApplication, which main gives the same argc and argv.
    if (const std::optional<int> done = readCommandOptions("dosel", argc, argv, optionTable, true, take, positional))
        return done;
    // Checked after the pass because the two may come in either order.
    if (directory != nullptr && userDirectory) return wrongUse("--dir and --user-dir exclude each other", "");

    // A relative device is meant from where the command was given.
    std::array<char, 4096> absoluteTarget{};
    // A symbolic link's relative target is resolved from the link's own directory, not from the
    // shell's. Given ttyS0 in /dev, the link must therefore hold /dev/ttyS0.
    if (linkTarget != nullptr && linkTarget[0] != '/') {
        std::array<char, 4096> here{};
        if (getcwd(here.data(), here.size()) != nullptr)
            port::formatText(absoluteTarget, "%s/%s", here.data(), linkTarget);
        linkTarget = absoluteTarget.data();
    }
    // These files are used after the change of directory, so cert.pem given in /home/lab becomes
    // /home/lab/cert.pem. An empty path means the option was not given and stays empty; if getcwd
    // fails, the path stays relative.
    for (std::string* path : {&programOptions.silaCommandLine.certificateFile, &programOptions.silaCommandLine.keyFile}) {
        std::array<char, 4096> here{};
        if (!path->empty() && path->front() != '/' && getcwd(here.data(), here.size()) != nullptr)
            *path = std::string(here.data()) + '/' + *path;
    }

    // Declared outside the if because directory goes on pointing into it.
    std::array<char, startDirectorySize> userPath{};
    if (userDirectory) {
        if (!userStartDirectory(userPath)) {
            std::fputs("dosel: no per-user directory: neither XDG_DATA_HOME nor HOME is set\n", stderr);
            return 1;
        }
        directory = userPath.data();
    }
    // The manual is linked only for --user-dir, and after the directory is entered, because
    // linkInstalledManual works on paths relative to the current directory. The message reads
    // errno, so no other call may come between a failure and it.
    if (directory != nullptr &&
        (!enterStartDirectory(directory, userDirectory) || (userDirectory && !linkInstalledManual()))) {
        std::fprintf(stderr, "dosel: cannot use the start directory %s: %s\n", directory, std::strerror(errno));
        return 1;
    }
    // linkPort makes ports/COMn in the start directory, so it has to come after the change of
    // directory.
    switch (command) {
    case Command::ListPorts: return listPorts(stdout);
    case Command::LinkPort: return linkPort(linkName, linkTarget, stdout, stderr);
    case Command::Run: return std::nullopt;
    }
    return std::nullopt;
}
