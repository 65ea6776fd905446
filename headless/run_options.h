// The command line of dosel-run.
#pragma once

#include <optional>
#include <string>

// The exit code of a run that ended but whose record could not be written whole.
inline constexpr int exitRecordLost = 4;
// The exit code of a run stopped at a device fault (without --continue-on-fault).
inline constexpr int exitDeviceFault = 5;
// The exit code of --verify-audit for a trail that is not intact.
inline constexpr int exitAuditChanged = 6;

struct RunOptions {
    std::string directory;     // empty: the current one
    std::string methodPath;    // absolute; empty: serve the network interface only
    bool initialise = false;
    int repetitions = 1;       // 0: until stopped
    bool json = false;
    bool quiet = false;        // no events, progress or summary: only what goes wrong
    bool eventsFromInput = false;
    std::string xlsxPath;      // absolute; empty: no workbook of the record
    std::string listen;        // ADDR:PORT, empty: no network interface
    bool record = true;        // false: no run record, whatever setup.txt says
    bool continueOnFault = false; // a device fault is reported and the run goes on
    std::string silaListen;    // ADDR:PORT, empty: no SiLA 2 server
    std::string silaCertificate;
    std::string silaKey;
    bool silaInsecure = false;
    bool silaDiscovery = true;
    bool verifyAudit = false;  // check DIR's audit trail (the directory, or the current one) and exit
    std::string addUser;       // a user to add (or give a new password), then exit
    std::string removeUser;    // a user to remove, then exit
    bool silaLogin = false;    // SiLA 2 on loopback asks for a login too
    int silaTokenLifetimeS = 3600;
};

// Prints the usage or the error itself; an exit code when the program is to
// end now.
std::optional<int> parseRunOptions(int argc, char** argv, RunOptions& options);
