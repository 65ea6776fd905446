/*
 * Translates a refused command's result into the gRPC status a SiLA client receives. Three
 * constant tables, one each for pump, methods and valve, pair command codes with error
 * identifiers. A feature passes its table and its own name to refusalError, which searches the
 * table and falls back to an undefined error.
 */
#include "sila/refusal_errors.h"

#include <array>
#include <string>

#include "sila/sila_error.h"

namespace sila {

namespace {

namespace code = cmd::code;

constexpr std::array pumpErrors{
    RefusalError{code::noPumpPort, "PumpNotConnected"},     RefusalError{code::notInitialised, "PumpNotInitialised"},
    RefusalError{code::pumpMoving, "PumpBusy"},             RefusalError{code::initialising, "PumpInitialising"},
    RefusalError{code::methodWindowOpen, "MethodWindowOpen"}, RefusalError{code::dialogOpen, "OperatorDialogOpen"},
};

// The same code may have another identifier here than in the pump table: noPumpPort is
// DeviceNotReady for methods but PumpNotConnected for the pump. Clients match on these strings, so
// they have to agree with the feature's definition.
constexpr std::array methodErrors{
    RefusalError{code::fileRefused, "MethodInvalid"},
    RefusalError{code::noPumpPort, "DeviceNotReady"},
    RefusalError{code::notInitialised, "PumpNotInitialised"},
    RefusalError{code::pumpMoving, "PumpBusy"},
    RefusalError{code::initialising, "PumpInitialising"},
    RefusalError{code::testWindowOpen, "TestWindowOpen"},
    RefusalError{code::calibrateWindowOpen, "CalibrateWindowOpen"},
    RefusalError{code::methodLoaded, "MethodLoaded"},
    RefusalError{code::methodRunning, "MethodRunning"},
    RefusalError{code::methodFinished, "MethodFinished"},
    RefusalError{code::noMethod, "NoMethod"},
    RefusalError{code::editing, "MethodEditing"},
    RefusalError{code::methodCheck, "MethodCheck"},
    RefusalError{code::noEventAwaited, "NoEventAwaited"},
    RefusalError{code::dialogOpen, "OperatorDialogOpen"},
};

constexpr std::array valveErrors{
    RefusalError{code::noValvePort, "ValveNotConnected"},
    RefusalError{code::methodWindowOpen, "MethodWindowOpen"},
    RefusalError{code::initialising, "PumpInitialising"},
    RefusalError{code::dialogOpen, "OperatorDialogOpen"},
};

} // namespace

// The spans point into constants that live as long as the program, so callers may keep them.
std::span<const RefusalError> pumpRefusalErrors() { return pumpErrors; }
std::span<const RefusalError> methodRefusalErrors() { return methodErrors; }
std::span<const RefusalError> valveRefusalErrors() { return valveErrors; }

// Does not test whether the result is a refusal: a success passed in would also come out as an
// error.
grpc::Status refusalError(std::string_view feature, std::span<const RefusalError> errors, const cmd::Result& result) {
    std::string text = result.text;
    if (!result.reason.empty()) text += "\n" + result.reason;
    // The first entry with the code wins, so a second one for it would have no effect.
    for (const RefusalError& entry : errors)
        if (entry.code == result.code) return definedError(qualifiedError(feature, entry.error), text);
    return undefinedError(text + " (" + std::string(result.code) + ")");
}

} // namespace sila
