// A request of the network interface decoded from its method, path and body:
// what is asked, with its numbers checked for type and range. Nothing here
// touches the program; the actions run on the user-interface thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "command/caller.h"
#include "command/commands.h"
#include "core/motion.h"
#include "valve/valve_commands.h"

enum class ApiCall {
    Status,
    Events,
    OpenApi,
    PumpRun,
    PumpMove,
    PumpStop,
    Valve,
    LoadMethod,
    CloseMethod,
    Run,
    Reset,
    Event,
    StartRun,    // POST /api/runs: Run, answered with the run's id
    RunState,    // GET /api/runs/{id}
    LockState,   // GET /api/lock
    LockTake,    // POST /api/lock
    LockRelease, // POST /api/unlock
};

struct ApiRequest {
    ApiCall call = ApiCall::Status;
    double flowUlPerMin = 0.0;
    double volumeUl = 0.0;
    PumpDirection direction = PumpDirection::Dispense;
    int valvePosition = 0;
    int valveDirection = 1; // Short
    ValveKind valveKind = ValveKind::MultiPosition;
    std::string methodName;
    std::string methodText;
    int repetitions = 1; // 0: until reset
    // A run: what it does at a device fault; unset, as the program was started to.
    std::optional<bool> continueOnFault;
    cmd::Unsaved unsaved = cmd::Unsaved::Ask;
    std::uint32_t runId = 0;
    // Who asks, from where: set by the server, not decoded.
    cmd::Caller caller{cmd::Origin::Http, {}, {}};
    std::string lockIdentifier; // the body's, for LockTake and LockRelease
    std::string lockCarried;    // the Lock-Identifier header's, which the lock admits
    long long lockTimeoutS = 0; // 0: until the holder has gone
};

// The longest lock identifier taken, in bytes.
inline constexpr std::size_t lockIdentifierLimit = 256;

// The longest body accepted (a method file of 99 rows fits many times over).
inline constexpr std::size_t apiBodyLimit = 64 * 1024;

struct ApiDecoding {
    int status = 200;      // 400 malformed, 404 no such call, 405 wrong method, 413 too large
    std::string_view code; // the error's code (net/api_error.h), when status is not 200
    std::string error;     // for the caller, when status is not 200
};

ApiDecoding decodeApiRequest(std::string_view method, std::string_view path, std::string_view body,
                             ApiRequest& request);
