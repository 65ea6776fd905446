// What the features of one running server share.
#pragma once

#include <array>
#include <functional>
#include <string>
#include <string_view>

#include "sila/access_tokens.h"
#include "sila/device_watch.h"
#include "sila/discovery.h"
#include "sila/executions.h"
#include "sila/method_table.h"
#include "sila/property_stream.h"
#include "sila/server_identity.h"
#include "sila/server_lock.h"
#include "sila/ui_worker.h"

namespace sila {

inline constexpr const char* serverType = "DOSEL";
inline constexpr const char* serverDescription =
    "Drives one pump on a stepper-motor controller and one selection valve, and runs methods.";
inline constexpr const char* serverVendorUrl = "https://dosel.invalid/";

struct ServerState {
    ServerIdentity identity;
    Executions executions;
    ServerLock lock;
    AccessTokens access;
    PropertyStream pausedCommands;
    Discovery discovery;
    UiWorker worker;
    DeviceWatch watch;
    bool announced = false;
    // The FDL served for a feature, with what depends on the hardware (the
    // pump's limits) filled in; the stored text when nothing does.
    std::function<std::string(std::string_view qualifiedIdentifier, std::string_view stored)> servedDefinition;
};

// The checks that admit a call: SiLAService takes no metadata; the other
// features take the lock identifier while the server is locked, except the
// stops, which no lock holds back, whatever identifier they carry: those
// take anyCall().
[[nodiscard]] Admission noMetadata();
[[nodiscard]] Admission underLock(ServerState& state);
[[nodiscard]] Admission anyCall();

// The stops, by their qualified identifiers.
inline constexpr std::array<std::string_view, 3> stopCalls{
    "org.dosel/dispensing/PumpController/v1/Command/StopDosage",
    "org.silastandard/core.commands/CancelController/v1/Command/CancelCommand",
    "org.silastandard/core.commands/CancelController/v1/Command/CancelAll",
};

void addSiLAService(MethodTable& table, ServerState& state);
// AuthenticationService, and AuthorizationService's list of the calls that carry its token.
void addAuthenticationService(MethodTable& table, ServerState& state);
void addLockController(MethodTable& table, ServerState& state);
void addCancelController(MethodTable& table, ServerState& state);
void addPauseController(MethodTable& table, ServerState& state);
void addPumpController(MethodTable& table, ServerState& state);
void addValveController(MethodTable& table, ServerState& state);
void addMethodRunner(MethodTable& table, ServerState& state);

// The definition of PumpController as served: its ranges those of the pump
// chosen in Setup now.
[[nodiscard]] std::string servedPumpDefinition(std::string_view stored);

// Tells the PausedCommands subscribers.
void publishPaused(ServerState& state);

} // namespace sila
