/*
 * Turns dosel-run's command line into a RunOptions, or into an exit code when the program is to
 * end at once. readCommandOptions goes through the arguments with optionTable and hands what it
 * finds to two callbacks: take sets the field of an option, positional keeps the one plain
 * argument. Which options go together is judged after that, once all of them are known. Relative
 * paths are made absolute last, while the process still stands in the directory the command was
 * given from, so main has to parse before it enters the start directory.
 */
#include "headless/run_options.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <unistd.h>

#include "app/command_options.h"
#include "platform/process/version.h"

namespace {

// Exit statuses 4, 5 and 6 and the default lifetime of 3600 are written out by hand here; they
// restate exitRecordLost, exitDeviceFault, exitAuditChanged and the initial value in RunOptions,
// so a change there needs one here.
constexpr const char* usageText =
    "Usage: dosel-run [--dir DIR] [--initialize] [--repeat N | --once] [--json] [--quiet]\n"
    "                 [--event] [--listen ADDR:PORT] [--sila ADDR:PORT] [--no-record]\n"
    "                 [--xlsx FILE] [--continue-on-fault] METHOD.pmf\n"
    "       dosel-run [--dir DIR] [--initialize] [--json] --listen ADDR:PORT\n"
    "       dosel-run [--dir DIR] [--initialize] [--json] --sila ADDR:PORT\n"
    "       dosel-run --verify-audit [DIR]\n"
    "       dosel-run [--dir DIR] --add-user NAME | --remove-user NAME\n"
    "Runs a method file without a screen, against the pump and valve that the\n"
    "start directory's setup.txt names; with --listen or --sila and no method,\n"
    "serves the network interface or the SiLA 2 server until stopped.\n"
    "\n"
    "  --dir DIR          the start directory (default: the current one)\n"
    "  --initialize       load the resident program into the controller first\n"
    "  --repeat N         run the method N times (0: until stopped)\n"
    "  --once             run it once (the default)\n"
    "  --json             one JSON object per event on standard output\n"
    "  --xlsx FILE        after the run, write its record as an .xlsx workbook\n"
    "                     (numbers as numbers, times as times)\n"
    "  -q, --quiet        no events, progress or summary; what goes wrong is\n"
    "                     still said on standard error\n"
    "  --event            a line \"event\" on standard input presses Event\n"
    "  --no-record        write no run record into DIR/runs\n"
    "  --continue-on-fault  report a device that does not answer, hangs up or\n"
    "                     does not confirm a valve move, and run on; without\n"
    "                     it the run stops there (the pump stopped, the valve\n"
    "                     left where it is) and ends with 5\n"
    "  --listen ADDR:PORT the network interface (see the manual); any address\n"
    "                     but loopback needs the token of DIR/api-token\n"
    "  --sila ADDR:PORT   the SiLA 2 server (gRPC with TLS, see the manual)\n"
    "  --sila-certificate FILE, --sila-key FILE\n"
    "                     its certificate and key, and those of HTTPS off\n"
    "                     loopback; by default a self-signed one is made and\n"
    "                     kept in DIR\n"
    "  --sila-insecure    no TLS, for development only\n"
    "  --sila-no-discovery  not announced by DNS-SD\n"
    "  --sila-login       ask for a login (AuthenticationService) on loopback\n"
    "                     too; any other address always asks for one\n"
    "  --sila-token-lifetime S  how long an access token holds (default 3600)\n"
    "  --add-user NAME    add a user of the SiLA 2 server and the HTTP interface\n"
    "                     to DIR/users (or give a new password): the password is\n"
    "                     read from the terminal, or a line of standard input;\n"
    "                     the user's HTTP token is printed this once\n"
    "  --remove-user NAME remove a user\n"
    "  --verify-audit [DIR]  check the audit trail of DIR (default: the\n"
    "                     current directory): \"intact, N entries from ... to\n"
    "                     ...\" or the first entry changed, removed or added\n"
    "                     out of order\n"
    "  -h, --help         print this text and exit\n"
    "  --version          print the version and exit\n"
    "\n"
    "The events of the run go to standard output; the progress line goes there\n"
    "too on a terminal, else to standard error, as do the boxes, the failures\n"
    "and the summary line at the end (repetitions, volumes, the record file).\n"
    "\n"
    "Exit status:\n"
    "  0    the method ended\n"
    "  1    another failure: the start directory cannot be used, its setup.txt\n"
    "       is there but cannot be read, or the controller initialisation\n"
    "       did not finish\n"
    "  2    the method file or the command line was refused, the method has\n"
    "       rows that will not run as written (the Run view's check), or it\n"
    "       waits for Event and neither --event nor --listen could give it\n"
    "  3    a port could not be opened (or none is chosen for --initialize),\n"
    "       or the network address cannot be served\n"
    "  4    the method ended, but its run record could not be written whole\n"
    "  5    a device fault stopped the run: a time-out, a hang-up, or a valve\n"
    "       move never confirmed\n"
    "  6    --verify-audit: the audit trail is not intact\n"
    "  129  stopped by SIGHUP (the terminal or the session went away)\n"
    "  130  stopped by SIGINT\n"
    "  143  stopped by SIGTERM\n"
    "A stop signal stops the pump, ends the run record and keeps the settings.\n";

// Takes a decimal number from 0 to 1000000 and leaves out as it was when it refuses. An empty text
// fails because strtol does not move end, and "12x" because end stops at the x. A number too large
// for long comes back as LONG_MAX, or LONG_MIN when negative, and so falls outside the range too.
bool count(const char* text, int& out) {
    char* end = nullptr;
    const long n = std::strtol(text, &end, 10);
    if (end == text || *end != '\0' || n < 0 || n > 1000000) return false;
    out = static_cast<int>(n);
    return true;
}

// In the order of optionTable.
enum Option : std::size_t {
    // Each value is the index of its row: optVerifyAudit is 18, and optionTable[18] is
    // "verify-audit". A new option goes at the same place in both lists, or take would run another
    // option's case.
    optHelp, optVersion, optDir, optInitialize, optRepeat, optOnce, optJson, optXlsx, optQuiet, optEvent, optNoRecord,
    optContinueOnFault, optListen, optSila, optSilaCertificate, optSilaKey, optSilaInsecure, optSilaNoDiscovery,
    optVerifyAudit, optAddUser, optRemoveUser, optSilaLogin, optSilaTokenLifetime
};
// A 1 in the third column marks an option that comes with a value; these are the ones whose case
// in take reads values[0], so the two must agree.
constexpr CommandOption optionTable[] = {
    {"help", 'h', 0, ""},
    {"version", 0, 0, ""},
    {"dir", 0, 1, "--dir needs a directory"},
    {"initialize", 0, 0, ""},
    {"repeat", 0, 1, "--repeat needs a count of 0 or more"},
    {"once", 0, 0, ""},
    {"json", 0, 0, ""},
    {"xlsx", 0, 1, "--xlsx needs a file name"},
    {"quiet", 'q', 0, ""},
    {"event", 0, 0, ""},
    {"no-record", 0, 0, ""},
    {"continue-on-fault", 0, 0, ""},
    {"listen", 0, 1, "--listen needs ADDR:PORT"},
    {"sila", 0, 1, "--sila needs ADDR:PORT"},
    {"sila-certificate", 0, 1, "--sila-certificate needs a file"},
    {"sila-key", 0, 1, "--sila-key needs a file"},
    {"sila-insecure", 0, 0, ""},
    {"sila-no-discovery", 0, 0, ""},
    {"verify-audit", 0, 0, ""},
    {"add-user", 0, 1, "--add-user needs a name"},
    {"remove-user", 0, 1, "--remove-user needs a name"},
    {"sila-login", 0, 0, ""},
    {"sila-token-lifetime", 0, 1, "--sila-token-lifetime needs a number of seconds"},
};

// The result is an exit code, so a check can refuse and leave in one return statement.
int wrongUse(const char* what, const char* argument) { return wrongCommandUse("dosel-run", what, argument); }

} // namespace

// A value in the result ends the program with that code, and after --help or --version the code is
// 0, so the caller tests whether there is a value and not whether it is zero. options may be
// partly filled by then.
std::optional<int> parseRunOptions(int argc, char** argv, RunOptions& options) {
    // Kept as given until the end, because the same argument is a directory with --verify-audit;
    // null means that none has come.
    const char* method = nullptr;
    const auto take = [&options](std::size_t option, const OptionValues& values) -> std::optional<int> {
        switch (option) {
        case optHelp: std::fputs(usageText, stdout); return 0;
        case optVersion: std::printf("dosel-run %s\n", doselVersion); return 0;
        case optDir: options.directory = values[0]; break;
        case optInitialize: options.initialise = true; break;
        case optRepeat:
            if (!count(values[0], options.repetitions)) return wrongUse("--repeat needs a count of 0 or more", "");
            break;
        // Writes the same field as --repeat, so of the two the one taken last decides.
        case optOnce: options.repetitions = 1; break;
        case optJson: options.json = true; break;
        case optXlsx: options.xlsxPath = values[0]; break;
        case optQuiet: options.quiet = true; break;
        case optEvent: options.eventsFromInput = true; break;
        case optNoRecord: options.record = false; break;
        case optContinueOnFault: options.continueOnFault = true; break;
        case optListen: options.listen = values[0]; break;
        case optSila: options.silaListen = values[0]; break;
        case optSilaCertificate: options.silaCertificate = values[0]; break;
        case optSilaKey: options.silaKey = values[0]; break;
        case optSilaInsecure: options.silaInsecure = true; break;
        case optSilaNoDiscovery: options.silaDiscovery = false; break;
        case optVerifyAudit: options.verifyAudit = true; break;
        case optAddUser: options.addUser = values[0]; break;
        case optRemoveUser: options.removeUser = values[0]; break;
        case optSilaLogin: options.silaLogin = true; break;
        case optSilaTokenLifetime:
            // count lets 0 through for --repeat, where it means until stopped, so a lifetime of 0
            // has to be refused by the second test; 1 to 1000000 remain.
            if (!count(values[0], options.silaTokenLifetimeS) || options.silaTokenLifetimeS < 1)
                return wrongUse("--sila-token-lifetime needs a number of seconds, 1 or more", "");
            break;
        default: break;
        }
        return std::nullopt;
    };
    const auto positional = [&method](const char* arg) -> std::optional<int> {
        if (method != nullptr) return wrongUse("one method file only: ", arg);
        method = arg;
        return std::nullopt;
    };
    if (const std::optional<int> done = readCommandOptions("dosel-run", argc, argv, optionTable, false, take, positional))
        return done;
    // Managing users runs no method and serves no address, so it returns before the checks that
    // ask for one of them.
    if (!options.addUser.empty() || !options.removeUser.empty()) {
        if (method != nullptr) return wrongUse("no method file with --add-user or --remove-user: ", method);
        return std::nullopt;
    }
    // --verify-audit has no value in optionTable, so that its directory may be left out; the
    // directory arrives as the plain argument and takes the place of one given with --dir.
    if (options.verifyAudit) {
        // The one argument is the directory whose trail is checked.
        if (method != nullptr) options.directory = method;
        return std::nullopt;
    }
    if (method == nullptr && options.listen.empty() && options.silaListen.empty())
        return wrongUse("no method file given", "");
    // The workbook is made from the file of the finished record, which --no-record keeps from
    // being written, so the pair is refused before a run is spent on it.
    if (!options.xlsxPath.empty() && !options.record) return wrongUse("--xlsx writes the run record: not with --no-record", "");
    // A relative path is meant from where the command was given, not from the
    // start directory.
    std::array<char, 4096> here{};
    // getcwd gives null when the path and its terminator do not fit in the buffer, or when the
    // directory no longer exists. The refusal then comes even if the paths given are absolute.
    if (getcwd(here.data(), here.size()) == nullptr) return wrongUse("cannot tell the current directory", "");
    // In /data, --xlsx out.xlsx becomes /data/out.xlsx, while /tmp/out.xlsx stays. An empty path
    // has to stay empty, since that says the option was not given; joined, it would become
    // "/data/" and pass for a file.
    for (std::string* path : {&options.silaCertificate, &options.silaKey, &options.xlsxPath})
        if (!path->empty() && path->front() != '/') *path = std::string(here.data()) + '/' + *path;
    // methodPath stays empty here, the sign that there is an address to serve and no method to
    // run.
    if (method == nullptr) return std::nullopt;
    options.methodPath = method[0] == '/' ? std::string(method) : std::string(here.data()) + '/' + method;
    return std::nullopt;
}
