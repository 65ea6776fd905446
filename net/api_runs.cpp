#include "net/api_runs.h"

#include <array>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string_view>

#include "command/unattended_run.h"
#include "core/event_gate.h"
#include "net/api_actions.h"
#include "record/run_events.h"

namespace api_runs {

namespace {

enum class State { Running, Finished, Reset, Closed, Stopped };
constexpr std::array<std::string_view, 5> stateNames{"running", "finished", "reset", "closed", "stopped"};
// Running, at a row that waits for the operator's Event.
constexpr std::string_view waitingState = "waiting_for_event";

struct Run {
    std::uint32_t id = 0; // 0: an empty slot
    State state = State::Running;
    int rowsStarted = 0;
    RunFault fault; // Stopped: the fault that stopped it; else the first one it went on after
};

// The last runs, by id modulo the slots: a client asks about its own run
// while it lasts and a while after.
constexpr std::size_t slots = 256;
std::mutex lock;
std::array<Run, slots> runs{};

} // namespace

void begun(std::uint32_t id) {
    std::lock_guard guard(lock);
    // The run's first event can get here before this call: a slot that already has the id keeps
    // its rows and state. Otherwise the older run is overwritten, as when run 261 takes slot 5
    // (261 % 256) from run 5.
    if (Run& run = runs[id % slots]; run.id != id) run = Run{id, State::Running, 0, {}};
}

void note(const RunEvent& event) {
    if (event.run == 0) return;
    std::lock_guard guard(lock);
    Run& run = runs[event.run % slots];
    if (event.kind == RunEventKind::RunStarted && run.id != event.run) run = Run{event.run, State::Running, 0, {}};
    if (run.id != event.run || run.state != State::Running) return;
    switch (event.kind) {
    case RunEventKind::RowStarted: ++run.rowsStarted; break;
    case RunEventKind::MethodEnded: run.state = State::Finished; break;
    case RunEventKind::Reset: run.state = State::Reset; break;
    case RunEventKind::ProgramClosed: run.state = State::Closed; break;
    case RunEventKind::PumpTimeout:
    case RunEventKind::ValveTimeout:
    case RunEventKind::HangUp:
    case RunEventKind::ValveUnconfirmed:
    case RunEventKind::EndNotReported:
        if (RunFault fault = lastRunFault(); fault.run == event.run) {
            noteApiError(fault.text);
            run.state = State::Stopped;
            run.fault = std::move(fault);
        } else if (run.fault.kind == RunFaultKind::None) {
            // A fault the run went on after is no end of it, but it is told:
            // the first one the run met.
            run.fault = faultOfEvent(event);
        }
        break;
    default: break;
    }
}

std::optional<std::string> runJson(std::uint32_t id) {
    std::lock_guard guard(lock);
    const Run& run = runs[id % slots];
    if (id == 0 || run.id != id) return std::nullopt;
    // Only the run that runs now can wait, at the row the runner names.
    const int waitingRow = run.state == State::Running && id == run_events::currentRun() ? rowWaitingForEvent() : 0;
    nlohmann::json object{{"id", run.id},
                          {"state", waitingRow > 0 ? waitingState : stateNames[static_cast<std::size_t>(run.state)]},
                          {"terminal", run.state != State::Running},
                          {"rows_started", run.rowsStarted},
                          {"waiting_for_event", waitingRow > 0 ? nlohmann::json(waitingRow) : nlohmann::json(nullptr)}};
    if (run.fault.kind != RunFaultKind::None)
        object["fault"] = {{"code", runFaultCodes[static_cast<std::size_t>(run.fault.kind)]},
                           {"error", run.fault.text}};
    return object.dump();
}

} // namespace api_runs
