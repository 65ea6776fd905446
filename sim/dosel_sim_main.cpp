// dosel-sim: the simulated pump controller and valve actuator for a start
// directory, on the links DIR/ports/COMn, until Ctrl-C or SIGTERM.
#include <array>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <pthread.h>
#include <sstream>
#include <string>
#include <sys/signalfd.h>
#include <sys/stat.h>
#include <unistd.h>

#include "app/installed_manual.h"
#include "platform/process/start_directory.h"
#include "platform/process/version.h"
#include "sim/pump_controller.h"
#include "sim/valve_actuator.h"

namespace {

// Set by the `quit` command on the main thread, which also reads it, so it needs no atomic. Stop
// signals take another way, through the signal descriptor.
bool stopRequested = false;

// Goes to stdout when asked for with --help, and to stderr when the options are wrong.
void usage(std::FILE* to) {
    std::fputs("usage: dosel-sim [--dir DIR | --user-dir] [--pump COMn] [--valve COMn] [--speed FACTOR]\n"
               "                 [--pump-delay MS] [--valve-delay MS] [--pump-silent] [--valve-silent]\n"
               "                 [--valve-ms-per-position MS] [--valve-no-move-answers]\n"
               "                 [--head-ul-per-rev UL] [--head-gear-ratio RATIO] [--head-backlash-ul UL]\n"
               "       dosel-sim --help | --version\n"
               "Creates DIR/ports/COMn links to the simulated devices (default COM49 pump, COM50 valve)\n"
               "and serves them until interrupted. --user-dir: the start directory dosel's menu entry\n"
               "uses ($XDG_DATA_HOME/dosel). The pump head turns UL microlitres per revolution\n"
               "(default 100) through a gearbox of RATIO motor turns per revolution (default 4.75), and\n"
               "loses UL microlitres at each change of direction (default 0).\n"
               "Commands on standard input:\n"
               "  pump|valve silent on|off     stop or resume answering\n"
               "  pump|valve delay MS          answer MS milliseconds late (0: at once)\n"
               "  pump|valve hold on|off       keep back everything the device says, then let it go\n"
               "  pump|valve garbage|nul|long  send random bytes, NUL bytes, 300 characters without a line end\n"
               "  pump|valve flood N|off       send lines of digits at N bytes/s (0: as fast as read) or stop\n"
               "  pump|valve drop|restore      close the connection, come back on a new pseudo-terminal\n"
               "  pump|valve received          show the lines received\n"
               "  pump|valve received-times    the same, each after the time its carriage\n"
               "                               return came (CLOCK_MONOTONIC, ns)\n"
               "  valve move-answers on|off    answer a move line on arrival, or only \"cp\" (off)\n"
               "  pump delivered               the volume the pump head delivered, in all and since the last look\n"
               "  quit\n",
               to);
}

// Leaves `number` alone on failure, so the caller's default survives. "COM49" gives 49; "COM0",
// "COM51" and "COM7x" are refused. A bare "COM" converts to 0 and fails the range check, and a
// number too large for long is clamped by strtol() and fails it too.
bool portNumber(const char* text, int& number) {
    if (std::strncmp(text, "COM", 3) != 0) return false;
    char* end = nullptr;
    const long n = std::strtol(text + 3, &end, 10);
    if (*end != '\0' || n < 1 || n > 50) return false;
    number = static_cast<int>(n);
    return true;
}

// Any byte value can come up, carriage returns and NULs included, so the reader may see several
// broken lines.
std::string garbage() {
    std::string bytes;
    for (int i = 0; i < 40; ++i) bytes.push_back(static_cast<char>(std::rand() % 256));
    return bytes;
}

// What `pump delivered` showed last, so it can say what came out since.
double lastDeliveredUl = 0.0;

// Looking moves the mark: with 12.5 shown before and 20 now, it prints 7.5 since the last look,
// and a repeat at once prints 0 if nothing moved.
void showDelivered(const sim::PumpController& pump) {
    const double delivered = pump.deliveredUl();
    std::printf("delivered %.4f uL in all, %.4f uL since the last look\n", delivered, delivered - lastDeliveredUl);
    lastDeliveredUl = delivered;
}

// Runs on the main thread and reaches the device threads through the locking setters of
// sim::Device. Three words are read and the rest of the line is ignored. A missing argument is
// empty, which the switches take as on because it is not "off", and which std::atoi() turns into
// 0: `pump delay` alone means no delay, `pump flood` alone an unpaced flood.
void command(const std::string& line, sim::PumpController& pump, sim::ValveActuator& valve) {
    std::istringstream words(line);
    std::string who;
    std::string what;
    std::string argument;
    words >> who >> what >> argument;
    if (who.empty()) return;
    if (who == "quit") {
        stopRequested = true;
        return;
    }
    if (who != "pump" && who != "valve") {
        std::fputs("say pump or valve first (help: see --help)\n", stderr);
        return;
    }
    // One side is cast to the base because the two device classes give the conditional no common
    // type by themselves.
    sim::Device& device = who == "pump" ? static_cast<sim::Device&>(pump) : valve;
    // The commands that belong to one device come first, as they need its own class. Given to the
    // other device they match nothing and end as unknown.
    if (what == "delivered" && who == "pump") showDelivered(pump);
    else if (what == "move-answers" && who == "valve") valve.setAnswersMoves(argument != "off");
    else if (what == "silent") device.setSilent(argument != "off");
    else if (what == "delay") device.setReplyDelayMs(std::atoi(argument.c_str()));
    else if (what == "hold") device.holdOutput(argument != "off");
    else if (what == "garbage") device.inject(garbage());
    else if (what == "nul") device.inject(std::string(8, '\0'));
    else if (what == "long") device.inject(std::string(300, 'x'));
    else if (what == "flood") device.setFlood(argument == "off" ? "" : "0123456789\r\n", std::atoi(argument.c_str()));
    else if (what == "drop") device.dropConnection();
    else if (what == "restore") {
        // The path is asked for after the restore, because the new pseudo-terminal may have
        // another name.
        if (device.restoreConnection()) std::printf("%s now on %s\n", who.c_str(), device.slavePath().c_str());
    } else if (what == "received") {
        for (const sim::ReceivedLine& l : device.receivedLines()) std::printf("  %s\n", l.text.c_str());
    } else if (what == "received-times") {
        // steady_clock is CLOCK_MONOTONIC: the times compare with other processes'.
        for (const sim::ReceivedLine& l : device.receivedLines())
            std::printf("  %lld %s\n",
                        static_cast<long long>(
                            std::chrono::duration_cast<std::chrono::nanoseconds>(l.at.time_since_epoch()).count()),
                        l.text.c_str());
    } else {
        std::fputs("unknown command\n", stderr);
        return;
    }
    // Into a pipe stdout is fully buffered, and a script waiting for the answer would not see it
    // yet.
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv) {
    std::string dir = ".";
    bool userDirectory = false;
    int pumpPort = 49;
    int valvePort = 50;
    double speed = 1.0;
    int pumpDelay = 0;
    int valveDelay = 0;
    // Negative means not given, so the valve keeps its own timing.
    int valveMsPerPosition = -1;
    bool pumpSilent = false;
    bool valveSilent = false;
    bool valveMoveAnswers = true;
    sim::PumpHeadConfig head;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // An option that lacks its value fails its own test, falls through the chain and ends in
        // the error branch.
        const bool hasValue = i + 1 < argc;
        // Options with a value step `i` past it. The port options do so after the name has parsed,
        // so for `--pump COM99` the message names `--pump`, not the value.
        if (arg == "--dir" && hasValue) dir = argv[++i];
        else if (arg == "--user-dir") userDirectory = true;
        else if (arg == "--pump" && hasValue && portNumber(argv[i + 1], pumpPort)) ++i;
        else if (arg == "--valve" && hasValue && portNumber(argv[i + 1], valvePort)) ++i;
        else if (arg == "--speed" && hasValue) speed = std::atof(argv[++i]);
        else if (arg == "--pump-delay" && hasValue) pumpDelay = std::atoi(argv[++i]);
        else if (arg == "--valve-delay" && hasValue) valveDelay = std::atoi(argv[++i]);
        else if (arg == "--valve-ms-per-position" && hasValue) valveMsPerPosition = std::atoi(argv[++i]);
        else if (arg == "--head-ul-per-rev" && hasValue) head.ulPerRev = std::atof(argv[++i]);
        else if (arg == "--head-gear-ratio" && hasValue) head.gearRatio = std::atof(argv[++i]);
        else if (arg == "--head-backlash-ul" && hasValue) head.backlashUl = std::atof(argv[++i]);
        else if (arg == "--pump-silent") pumpSilent = true;
        else if (arg == "--valve-silent") valveSilent = true;
        else if (arg == "--valve-no-move-answers") valveMoveAnswers = false;
        else if (arg == "--help" || arg == "-h") {
            usage(stdout);
            return 0;
        } else if (arg == "--version") {
            std::printf("dosel-sim %s\n", doselVersion);
            return 0;
        } else {
            std::fprintf(stderr, "dosel-sim: unknown option or missing value: %s\n", argv[i]);
            usage(stderr);
            return 2;
        }
    }
    // Equal ports would put both devices on one link path. The head values are tested as "not
    // greater", which also refuses NaN, a value std::atof() can return.
    if (pumpPort == valvePort || speed <= 0 || !(head.ulPerRev > 0) || !(head.gearRatio > 0) ||
        !(head.backlashUl >= 0)) {
        usage(stderr);
        return 2;
    }
    if (userDirectory) {
        // Zeroed at the start, so the error message has a terminated string even if no path was
        // filled in.
        std::array<char, startDirectorySize> path{};
        if (!userStartDirectory(path) || !enterStartDirectory(path.data(), true) || !linkInstalledManual()) {
            std::fprintf(stderr, "dosel-sim: cannot use the per-user start directory %s: %s\n", path.data(),
                         std::strerror(errno));
            return 1;
        }
        // Replaces whatever --dir said, in whichever order the two options came.
        dir = path.data();
    }

    const std::string portsDir = dir + "/ports";
    // A directory left from an earlier run is fine. One level is made here, so `dir` itself must
    // exist.
    if (mkdir(portsDir.c_str(), 0755) != 0 && errno != EEXIST) {
        std::fprintf(stderr, "dosel-sim: cannot create %s: %s\n", portsDir.c_str(), std::strerror(errno));
        return 1;
    }

    // Ctrl-C and SIGTERM arrive as a descriptor the main loop sleeps on; the
    // device threads, started below, inherit the mask and never take them.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    // A signal has to be blocked for signalfd() to deliver it; unblocked, its default action would
    // end the process before the links are removed.
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    const int signals = signalfd(-1, &stopSignals, SFD_CLOEXEC);

    sim::PumpController pump;
    sim::ValveActuator valve;
    for (sim::Device* d : {static_cast<sim::Device*>(&pump), static_cast<sim::Device*>(&valve)}) {
        // Set before the thread starts, so its first round already runs at this speed.
        d->setSpeed(speed);
        if (!d->start()) {
            std::fprintf(stderr, "dosel-sim: cannot open a pseudo-terminal: %s\n", std::strerror(errno));
            return 1;
        }
    }
    // The rest is set before the links are made, so a program that finds a device by its link
    // meets it fully configured.
    pump.setPumpHead(head);
    pump.setReplyDelayMs(pumpDelay);
    valve.setReplyDelayMs(valveDelay);
    pump.setSilent(pumpSilent);
    valve.setSilent(valveSilent);
    valve.setAnswersMoves(valveMoveAnswers);
    if (valveMsPerPosition >= 0) valve.setMsPerPosition(valveMsPerPosition);

    const std::string pumpLink = portsDir + "/COM" + std::to_string(pumpPort);
    const std::string valveLink = portsDir + "/COM" + std::to_string(valvePort);
    // The pump's link comes first; if it fails, the valve's is not tried.
    if (!pump.linkAt(pumpLink) || !valve.linkAt(valveLink)) {
        std::fprintf(stderr, "dosel-sim: cannot create the links in %s: %s\n", portsDir.c_str(), std::strerror(errno));
        return 1;
    }

    std::printf("pump controller on %s -> %s\nvalve actuator on %s -> %s\nspeed x%g; Ctrl-C ends\n", pumpLink.c_str(),
                pump.slavePath().c_str(), valveLink.c_str(), valve.slavePath().c_str(), speed);
    // A script that waits for these lines on a pipe gets them before the loop goes to sleep.
    std::fflush(stdout);

    // Asleep until a command line or a stop signal comes.
    std::string pending;
    bool inputOpen = true;
    while (!stopRequested) {
        // The signal descriptor is looked at first, so a stop request wins over commands waiting
        // to be read.
        std::array<pollfd, 2> wanted{{{signals, POLLIN, 0}, {STDIN_FILENO, POLLIN, 0}}};
        // After the end of input just the signals are polled; a closed stdin would report itself
        // ready again and again and keep the loop spinning. An interrupted poll() is simply
        // repeated.
        if (poll(wanted.data(), inputOpen ? 2 : 1, -1) < 0) continue;
        if ((wanted[0].revents & POLLIN) != 0) break;
        // Tests for any event, since a hang-up can come without POLLIN; the read below then
        // returns 0 and closes the input.
        if (wanted[1].revents == 0) continue;
        char chunk[256];
        const ssize_t got = read(STDIN_FILENO, chunk, sizeof chunk);
        if (got <= 0) {
            inputOpen = false; // run on without a console, as under a script
            continue;
        }
        pending.append(chunk, static_cast<std::size_t>(got));
        // A read may end inside a line or carry several. "pump dr" followed by "op\nquit\n" runs
        // `pump drop` and then `quit`. What follows the last line end stays for the next read, and
        // at the end of input it is not run.
        for (std::size_t end; (end = pending.find('\n')) != std::string::npos; pending.erase(0, end + 1))
            command(pending.substr(0, end), pump, valve);
    }
    // Stopped here rather than left to the destructors, so both threads are joined while the
    // device objects are still whole and the links are gone before the message says so.
    pump.stop();
    valve.stop();
    std::puts("links removed");
    return 0;
}
